/*
 * Turns dashboard requests into calls on the dashboard service and its results into replies
 * carrying "responseCode" "00" or "99". A handler reads its input first, a JSON body or the id in
 * the path, and answers at once when it can't; after that it makes one service call and passes on
 * the error's own message if the call fails. The HTTP status stays 200 even for failures, except
 * 400 for a refused new report and 404 for a status update that finds nothing. Clients therefore
 * have to look at responseCode.
 */
#include "internal/delivery/http/dashboard_handler.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "internal/domain/dashboard.h"
#include "internal/domain/decode.h"
#include "internal/service/dashboard_service.h"
#include "pkg/response/response.h"

namespace tarvik::http {
namespace {

void Reply(Response& res, const std::string& code, const std::string& message) {
  response::WriteJSON(res, 200, {{"responseCode", code}, {"responseMessage", message}});
}

// A signed decimal 64-bit integer, a leading "+" allowed; nothing else.
std::optional<int64_t> ParseID(const std::string& text) {
  std::string_view t = text;
  // from_chars reads a minus but no plus, so the plus is dropped here: "+12" gives 12. "+-5" keeps
  // its plus and fails, where dropping it would have let -5 through.
  if (t.size() > 1 && t.front() == '+' && t[1] != '-') t.remove_prefix(1);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole text has to be used up, so "12abc" gives none instead of 12; a number beyond 64 bits
  // sets ec.
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

// A missing key and a value of another type both give "", the same as an empty string sent by the
// client.
std::string TextField(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A JSON number cut toward zero; any other type gives none.
std::optional<int64_t> IDField(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end()) return std::nullopt;
  // The parser stores non-negative whole numbers as unsigned, so this branch takes the negative
  // ones.
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<int64_t>();
  if (it->is_number_unsigned()) {
    auto u = it->get<uint64_t>();
    // The cast below would turn a larger value into a negative id.
    if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (it->is_number_float()) {
    double d = std::trunc(it->get<double>());
    // Casting a double outside the int64 range is undefined, so the bounds sit just inside it; the
    // negated test also turns NaN away. 2.9 gives 2, 1e19 gives none.
    if (!(d >= -9.2e18 && d <= 9.2e18)) return std::nullopt;
    return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

}  // namespace

DashboardHandler::DashboardHandler(std::shared_ptr<service::DashboardService> svc)
    : dashboard_service_(std::move(svc)) {}

void DashboardHandler::RegisterRoutes(Routes& api) {
  auto g = MountFullPaths(api, "/api/dashboard", "/api");
  // The lambdas hold a bare this, so the handler must live as long as its routes can be called.
  g->Get("/api/dashboard/pelaporan", [this](Request& q, Response& r) { GetPelaporan(q, r); });
  g->Post("/api/dashboard/pelaporan/custom", [this](Request& q, Response& r) { AddCustomPelaporan(q, r); });
  g->Delete("/api/dashboard/pelaporan/custom/{id}", [this](Request& q, Response& r) { DeleteCustomPelaporan(q, r); });
  g->Post("/api/dashboard/pelaporan/status", [this](Request& q, Response& r) { UpdateStatus(q, r); });
}

void DashboardHandler::GetPelaporan(Request&, Response& res) {
  auto reports = dashboard_service_->GetCustomReports();
  if (!reports) {
    Reply(res, "99", reports.error().Message());
    return;
  }
  // Starts as an array so that no reports give [] and not null.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& r : *reports) list.push_back(r);
  response::WriteJSON(res, 200, {{"responseCode", "00"}, {"customReports", list}});
}

void DashboardHandler::AddCustomPelaporan(Request& req, Response& res) {
  auto body = domain::AddCustomReportRequest::Parse(req.body);
  if (!body) {
    Reply(res, "99", "Format request tidak valid");
    return;
  }
  // Nothing is stored without a name, a period and a real deadline.
  if (auto why = body->Refusal()) {
    response::WriteJSON(res, 400, {{"responseCode", "99"}, {"responseMessage", *why}});
    return;
  }
  auto st = dashboard_service_->AddCustomReport(body->nama_laporan, body->periode, body->deadline);
  if (!st) {
    Reply(res, "99", st.error().Message());
    return;
  }
  Reply(res, "00", "Laporan custom berhasil ditambahkan");
}

void DashboardHandler::DeleteCustomPelaporan(Request& req, Response& res) {
  auto id = ParseID(req.Param("id"));
  if (!id) {
    Reply(res, "99", "ID tidak valid");
    return;
  }
  auto st = dashboard_service_->DeleteCustomReport(*id);
  if (!st) {
    Reply(res, "99", st.error().Message());
    return;
  }
  Reply(res, "00", "Laporan custom berhasil dihapus");
}

void DashboardHandler::UpdateStatus(Request& req, Response& res) {
  auto body = domain::DecodeObject(req.body);
  if (!body) {
    Reply(res, "99", "Format request tidak valid");
    return;
  }
  // Nothing is checked here: absent texts reach the service as "" and an absent or unusable id as
  // nullopt.
  auto st = dashboard_service_->UpdateStatusPelaporan(TextField(*body, "kode"), TextField(*body, "status"),
                                                      IDField(*body, "id"), TextField(*body, "periodeCode"));
  if (!st) {
    // A report that does not exist is refused as such; nothing was written.
    const int status = st.error().Is(ErrorKind::NotFound) ? 404 : 200;
    response::WriteJSON(res, status, {{"responseCode", "99"}, {"responseMessage", st.error().Message()}});
    return;
  }
  Reply(res, "00", "Status berhasil diupdate");
}

}  // namespace tarvik::http
