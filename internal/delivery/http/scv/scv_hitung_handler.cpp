#include "internal/delivery/http/scv/scv_hitung_handler.h"

#include "internal/delivery/http/report/job_runs.h"
#include "internal/delivery/http/scv/scv_json.h"
#include "internal/service/scv/worker_service.h"

namespace tarvik::http::scv {

using nlohmann::ordered_json;
namespace svc = service::scv;

namespace {

void HitungReply(Response& res, bool ok, const std::string& message) {
  writeJSON(res, 200, ordered_json{{"success", ok}, {"message", message}});
}

}  // namespace

void ScvHitungHandler::RegisterRoutes(Routes& root) {
  auto g = root.Group("/api/scv/hitung");
  g->Post("/{kode}/hitung", [this](Request& q, Response& r) { Start(q, r); });
  g->Get("/{kode}/progress", [this](Request& q, Response& r) { Progress(q, r); });
  g->Post("/{kode}/stop", [this](Request& q, Response& r) { Stop(q, r); });
  g->Get("/runs", [this](Request& q, Response& r) { Runs(q, r); });
}

void ScvHitungHandler::Start(Request& req, Response& res) {
  std::string kode = req.Param("kode");
  if (worker_->IsRunning(kode)) return HitungReply(res, false, "⚠️ Form " + kode + " sedang berjalan.");
  const std::string prefix = req.Query("prefixTable");
  const std::string user = req.session ? req.session->user_name : "";
  auto st = worker_->Start(kode, req.Query("periode"), prefix,
                           {.admin = req.session && req.session->IsAdmin(), .user = user});
  if (!st && st.error().Is(ErrorKind::Forbidden)) return writeEnvelope(res, 403, "01", kMsgAdminOnly);
  // A phase whose sources are not done for the report: refused, not a quiet empty run.
  if (!st && st.error().Is(ErrorKind::Conflict))
    return writeJSON(res, 409, ordered_json{{"success", false}, {"message", st.error().Message()}});
  if (!st) return HitungReply(res, false, st.error().Message());
  sequences_.Started(prefix, kode, req.Query("lanjut"), user);
  HitungReply(res, true, "Worker Form " + kode + " dimulai.");
}

void ScvHitungHandler::Progress(Request& req, Response& res) {
  auto p = worker_->GetProgress(req.Param("kode"));
  ordered_json out{{"status", p.status}, {"progress", p.progress}, {"message", p.message}};
  if (!p.phase.empty()) out["phase"] = p.phase;
  if (!p.table.empty()) out["table"] = p.table;
  writeJSON(res, 200, out);
}

void ScvHitungHandler::Stop(Request& req, Response& res) {
  std::string kode = req.Param("kode");
  worker_->Stop(kode);
  sequences_.Stopped(kode);
  HitungReply(res, true, "Proses Form " + kode + " dihentikan.");
}

void ScvHitungHandler::Runs(Request& req, Response& res) {
  std::string prefix = req.Query("prefixTable");
  sequences_.Polled(prefix, req.session ? req.session->user_name : "");
  writeJSON(res, 200, report::RunsJSON(prefix, worker_->Runner().RunsOf(prefix), sequences_));
}

}  // namespace tarvik::http::scv
