/*
 * Takes two table names, a key column and an optional exclude list from a JSON body, passes them
 * to CompareService and writes the result with its keys in a fixed order. Key names in the body
 * are matched without regard to case. A malformed body is answered with 400 before the service is
 * called, and a failed comparison with 500.
 */
#include "internal/delivery/http/maintenance/compare_handler.h"

#include <cctype>

#include <nlohmann/json.hpp>

#include "internal/service/maintenance/compare_service.h"
#include "pkg/response/response.h"

namespace tarvik::http {

namespace {

void Error(Response& res, int status, const std::string& code, const std::string& message) {
  nlohmann::ordered_json j;
  j["error"] = code;
  j["message"] = message;
  response::WriteOrderedJSON(res, status, j);
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char may hold for non-ASCII bytes.
bool SameKey(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

CompareHandler::CompareHandler(std::shared_ptr<service::CompareService> svc) : svc_(std::move(svc)) {}

void CompareHandler::RegisterRoutes(Routes& api) {
  api.Post("/compare/summary-allcols", [this](Request& q, Response& r) { CompareSummary(q, r); });
}

void CompareHandler::CompareSummary(Request& req, Response& res) {
  // With exceptions off, bad JSON yields a discarded value, which is not an object and so gets the
  // 400 below.
  auto body = nlohmann::json::parse(req.body, nullptr, false);
  if (!body.is_object()) return Error(res, 400, "bad_request", "Payload JSON tidak valid");
  std::string a, b, key;
  std::optional<std::vector<std::string>> exclude;
  // Keys come in byte order, capitals first. If both "TableA" and "tableA" are sent, the latter is
  // read last and wins.
  for (const auto& [k, v] : body.items()) {
    std::string* text = SameKey(k, "tableA")      ? &a
                        : SameKey(k, "tableB")    ? &b
                        : SameKey(k, "keyColumn") ? &key
                                                  : nullptr;
    if (text) {
      // A null is treated as if the key had not been sent.
      if (v.is_null()) continue;
      if (!v.is_string()) return Error(res, 400, "bad_request", "Payload JSON tidak valid");
      *text = v.get<std::string>();
    } else if (SameKey(k, "excludeColumns")) {
      if (v.is_null()) continue;
      if (!v.is_array()) return Error(res, 400, "bad_request", "Payload JSON tidak valid");
      // Set even for [], so the service can tell an empty list from one not given.
      exclude.emplace();
      for (const auto& e : v) {
        if (!e.is_string()) return Error(res, 400, "bad_request", "Payload JSON tidak valid");
        exclude->push_back(e.get<std::string>());
      }
    }
  }
  auto r = svc_->Compare(a, b, key, exclude);
  if (!r) return Error(res, 500, "internal_error", r.error().Message());
  nlohmann::ordered_json j;
  j["totalRowsA"] = r->total_rows_a;
  j["totalRowsB"] = r->total_rows_b;
  j["totalAdded"] = 0;
  j["totalRemoved"] = 0;
  j["totalChanged"] = 0;
  // An empty list of shared columns is written as null, not [].
  j["commonColumns"] =
      r->common_columns.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(r->common_columns);
  j["excludeColumns"] =
      r->exclude_columns ? nlohmann::ordered_json(*r->exclude_columns) : nlohmann::ordered_json(nullptr);
  j["keyColumn"] = r->key_column;
  j["diffColsDetail"] = nlohmann::ordered_json::object();
  j["added"] = nlohmann::ordered_json::array();
  j["removed"] = nlohmann::ordered_json::array();
  j["changed"] = nlohmann::ordered_json::array();
  response::WriteOrderedJSON(res, 200, j);
}

}  // namespace tarvik::http
