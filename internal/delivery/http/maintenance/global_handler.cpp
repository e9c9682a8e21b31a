/*
 * Serves the SQL console: it runs an administrator's statement, checks one without running it, and
 * reports the state of the console's database account. The three run routes share one path, Run,
 * and differ only in the service method they pass to it. Statement replies use HTTP 200 for
 * failures as well, so a client has to read responseCode, where "00" is success and "99" a
 * failure.
 */
#include "internal/delivery/http/maintenance/global_handler.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "internal/repository/mysql/local_time.h"
#include "internal/service/maintenance/console_account.h"
#include "internal/service/maintenance/console_statements.h"
#include "internal/service/maintenance/global_service.h"
#include "pkg/database/value.h"
#include "pkg/response/response.h"

namespace tarvik::http {

namespace {

using Value = database::Value;

nlohmann::json ToJson(const Value& v) {
  switch (v.type()) {
    case Value::Type::Null:
      return nullptr;
    case Value::Type::Int:
      return v.AsInt();
    case Value::Type::Uint:
      // Read from the text because a signed 64-bit integer ends at 9223372036854775807 and an
      // unsigned column may go beyond that. Empty text becomes 0, since stoull would throw on it.
      return std::stoull(v.Text().empty() ? "0" : v.Text());
    case Value::Type::Double:
      return v.AsDouble();
    case Value::Type::Date:
    case Value::Type::DateTime: {
      // MySQL's zero date is no calendar day, so it is replaced before the conversion is tried.
      if (v.Text().starts_with("0000-00-00")) return "0001-01-01T00:00:00Z";
      auto t = repository::LocalRFC3339(v.Text());
      // Text that cannot be converted is passed on unchanged.
      return t ? *t : v.Text();
    }
    default:
      return v.Text();
  }
}

void GlobalReply(Response& res, const std::string& code, const std::string& message, nlohmann::ordered_json data) {
  nlohmann::ordered_json body;
  body["responseCode"] = code;
  body["responseData"] = std::move(data);
  body["responseMessage"] = message;
  response::WriteOrderedJSON(res, 200, body);
}

using Op = Result<repository::RawQueryResult> (service::GlobalService::*)(std::string_view,
                                                                          const service::ConsoleCaller&);

// The body's statement: nullopt when the body is not an object of texts.
std::optional<std::string> ConsoleQuery(const Request& req) {
  auto body = nlohmann::json::parse(req.body, nullptr, false);
  bool valid = body.is_object();
  // One value that is not text spoils the whole body: {"query":"SELECT 1","limit":5} gives
  // nullopt.
  if (valid)
    for (const auto& [k, v] : body.items()) valid = valid && v.is_string();
  if (!valid) return std::nullopt;
  // A body without query gives "", not nullopt, so it goes on to the service as an empty
  // statement.
  return body.value("query", "");
}

void Run(service::GlobalService& svc, Op op, Request& req, Response& res) {
  auto query = ConsoleQuery(req);
  if (!query) return GlobalReply(res, "99", "Format query tidak valid", nlohmann::ordered_json::array());
  std::string sql = std::move(*query);
  // Tells the service who is asking: the session's user, empty without a session, and the remote
  // address.
  service::ConsoleCaller caller{req.session ? req.session->user_name : "", req.remote_addr};

  auto r = (svc.*op)(sql, caller);
  if (!r) return GlobalReply(res, "99", "Terjadi kesalahan: " + r.error().Message(), nlohmann::ordered_json::array());
  auto data = nlohmann::ordered_json::array();
  // A statement without a result set answers with one object, such as [{"updateCount":3}] for
  // three rows.
  if (!r->is_query) {
    data.push_back({{"updateCount", r->update_count}});
    return GlobalReply(res, "00", "Query berhasil", std::move(data));
  }
  for (const auto& row : r->rows) {
    nlohmann::json obj = nlohmann::json::object();  // sorted members; a later column of one name wins
    const auto& names = row.ColumnNames();
    for (size_t i = 0; i < row.size() && i < names.size(); ++i) obj[names[i]] = ToJson(row[i]);
    // Going through text turns the sorted object into an ordered one, which keeps that sorted
    // order.
    data.push_back(nlohmann::ordered_json::parse(obj.dump()));
  }
  std::string message = "Query berhasil";
  // A cut result is still a success, so the message has to say so. The byte limit is shown in
  // whole MiB: 8388608 >> 20 is 8.
  if (r->truncated)
    message += " (hasil dibatasi " + std::to_string(r->rows.size()) + " baris pertama" +
               (r->cut_by_bytes ? ": hasil melewati batas ukuran " + std::to_string(svc.MaxBytes() >> 20) + " MiB" : "") +
               ")";
  GlobalReply(res, "00", message, std::move(data));
}

}  // namespace

GlobalHandler::GlobalHandler(std::shared_ptr<service::GlobalService> svc) : svc_(std::move(svc)) {}

void GlobalHandler::RegisterRoutes(Routes& api) {
  api.Post("/raw-query", AdminOnly([this](Request& q, Response& r) { RawQuery(q, r); }));
  api.Post("/raw-query-sys", AdminOnly([this](Request& q, Response& r) { RawQuerySys(q, r); }));
  api.Post("/raw-query-scv", AdminOnly([this](Request& q, Response& r) { RawQueryScv(q, r); }));
  api.Get("/raw-query-account", AdminOnly([this](Request& q, Response& r) { Account(q, r); }));
  api.Post("/raw-query-check", AdminOnly([this](Request& q, Response& r) { Check(q, r); }));
}

void GlobalHandler::Check(Request& req, Response& res) {
  auto query = ConsoleQuery(req);
  if (!query) return GlobalReply(res, "99", "Format query tidak valid", nlohmann::ordered_json::array());
  // Only reads the statement. A refused one is also answered with "00", so the caller must look at
  // refusal, which is empty when the statement may run.
  const service::ConsoleReading reading = service::ReadConsoleStatement(*query);
  GlobalReply(res, "00", reading.refusal.empty() ? "Pernyataan dapat dijalankan" : reading.refusal,
              nlohmann::ordered_json{{"refusal", reading.refusal},
                                     {"change", reading.kind == repository::StatementKind::kChange}});
}

// A console account that is not ready still gets 200 and "00"; the ready field carries the answer
// and problem goes with it.
void GlobalHandler::Account(Request&, Response& res) {
  auto s = svc_->AccountState();
  response::JSON(res, 200, "00", s.ready ? "Akun database konsol siap" : "Akun database konsol belum siap",
                 nlohmann::json{{"ready", s.ready},
                                {"account", s.account},
                                {"problem", s.problem},
                                {"by_server", s.by_server},
                                {"server_host", s.server_host},
                                {"server_account", s.server_account},
                                {"matched", s.matched},
                                {"statements", s.statements}});
}

void GlobalHandler::RawQuery(Request& req, Response& res) {
  Run(*svc_, &service::GlobalService::RawQueryMain, req, res);
}
void GlobalHandler::RawQuerySys(Request& req, Response& res) {
  Run(*svc_, &service::GlobalService::RawQuerySys, req, res);
}
void GlobalHandler::RawQueryScv(Request& req, Response& res) {
  Run(*svc_, &service::GlobalService::RawQueryScv, req, res);
}

}  // namespace tarvik::http
