// The HTTP face of the SLIK module: the /api/slik route group, the reply
// writer and the handlers of the report lifecycle, send flags, summaries,
// history search and account registers.
#pragma once

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "internal/delivery/http/api.h"
#include "internal/service/report/db_context.h"

namespace tarvik::service::slik {
class SlikService;
}

namespace tarvik::http::slik {

// Content-Type "application/json", the status, the value with <, > and &
// escaped inside strings, and one closing line feed. Keys keep their order.
void writeJSON(Response& res, int status, const nlohmann::ordered_json& value);

// Built once by the router. Holds no per-request state and no lock: handle and
// names live in the context holder it shares with its service, so a reconnect
// swaps them for both at once and each request sees one consistent set.
class SlikHandler {
 public:
  SlikHandler(std::shared_ptr<service::slik::SlikService> service, std::shared_ptr<service::report::ContextHolder> ctx);

  // Mounts /api/slik on `root` with every route of this handler.
  void RegisterRoutes(Routes& root);

  // Lifecycle and send flags: envelopes (responseCode, responseMessage); "99"
  // with HTTP 400 for a refused request, 500 for a failed operation; "01" with
  // HTTP 200 for the overlap warning and for an id of another module's report.
  void CreateLaporan(Request& req, Response& res);
  void DeleteLaporan(Request& req, Response& res);
  void UpdateStatusLaporan(Request& req, Response& res);
  void UpdateStatusKirimAll(Request& req, Response& res);
  void UpdateStatusKirimTable(Request& req, Response& res);

  // Summaries (HTTP 200): the envelope with `Response`; the bare {kredit} or,
  // when the month-end source is missing, {error}.
  void GetResume(Request& req, Response& res);
  void GetResumeCore(Request& req, Response& res);
  // Flag reply with rows; failures as a bare {error} with 400 or 500.
  void GetHistory(Request& req, Response& res);

  // Account registers: {responseCode "00", data} and {responseCode, message}.
  void GetDebiusRegistered(Request& req, Response& res);
  void SaveDebiusRegistered(Request& req, Response& res);
  void GetHapusTagihRegistered(Request& req, Response& res);
  void SaveHapusTagihRegistered(Request& req, Response& res);

  void SetDB(database::Handle db) { ctx_->SetDB(std::move(db)); }
  void SetDBName(std::string_view name) { ctx_->SetDBName(name); }

 private:
  std::shared_ptr<service::slik::SlikService> service_;
  std::shared_ptr<service::report::ContextHolder> ctx_;
};

}  // namespace tarvik::http::slik
