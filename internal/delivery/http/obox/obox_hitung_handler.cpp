#include "internal/delivery/http/obox/obox_hitung_handler.h"

#include "internal/delivery/http/obox/obox_json.h"
#include "internal/delivery/http/report/job_runs.h"
#include "internal/service/obox/form_registry.h"
#include "internal/service/obox/obox_tables.h"
#include "internal/service/obox/worker_service.h"
#include "pkg/text/text.h"

namespace tarvik::http::obox {

using nlohmann::ordered_json;
namespace svc = service::obox;

namespace {

void Reply(Response& res, bool ok, const std::string& message) {
  writeJSON(res, 200, ordered_json{{"success", ok}, {"message", message}});
}

}  // namespace

void OboxHitungHandler::Start(Request& req, Response& res) {
  std::string kode = text::ToLower(req.Param("kode"));
  if (worker_->IsRunning(kode)) return Reply(res, false, "⚠️ Form " + kode + " sedang berjalan.");
  const std::string prefix = req.Query("prefixTable");
  const std::string user = req.session ? req.session->user_name : "";
  auto st = worker_->Start(kode, req.Query("periode"), prefix,
                           {.admin = req.session && req.session->IsAdmin(), .user = user});
  if (!st && st.error().Is(ErrorKind::Forbidden)) return writeEnvelope(res, 403, "01", kMsgAdminOnly);
  // A form whose sources are not done for the report: refused, not a quiet empty run.
  if (!st && st.error().Is(ErrorKind::Conflict))
    return writeJSON(res, 409, ordered_json{{"success", false}, {"message", st.error().Message()}});
  if (!st) return Reply(res, false, st.error().Message());
  sequences_.Started(prefix, kode, req.Query("lanjut"), user);
  Reply(res, true, "Worker Form " + kode + " dimulai.");
}

void OboxHitungHandler::Forms(Request&, Response& res) {
  ordered_json list = ordered_json::array();
  for (const auto& f : svc::Forms())
    list.push_back(ordered_json{{"code", f.code},
                                {"layout", f.layout},
                                {"label", f.label},
                                {"table", f.table},
                                {"admin_only", f.admin_only},
                                {"reads", f.reads}});
  writeJSON(res, 200, list);
}

void OboxHitungHandler::Progress(Request& req, Response& res) {
  auto p = worker_->GetProgressOf(req.Param("kode"), req.Query("prefixTable"));
  ordered_json out{{"status", p.status}, {"progress", p.progress}, {"message", p.message}};
  if (!p.phase.empty()) out["phase"] = p.phase;
  if (!p.table.empty()) out["table"] = p.table;
  writeJSON(res, 200, out);
}

void OboxHitungHandler::Stop(Request& req, Response& res) {
  std::string kode = text::ToLower(req.Param("kode"));
  if (worker_->GetProgress(kode).status != "processing")
    return Reply(res, false, "❌ Tidak ada proses berjalan untuk Form " + kode + ".");
  worker_->Stop(kode);
  sequences_.Stopped(kode);
  Reply(res, true, "Proses Form " + kode + " dihentikan.");
}

void OboxHitungHandler::Runs(Request& req, Response& res) {
  std::string prefix = req.Query("prefixTable");
  sequences_.Polled(prefix, req.session ? req.session->user_name : "");
  writeJSON(res, 200, report::RunsJSON(prefix, worker_->Runner().RunsOf(prefix), sequences_));
}

}  // namespace tarvik::http::obox
