#include "internal/delivery/http/slik/slik_hitung_handler.h"

#include "pkg/httpapi/api.h"
#include "internal/delivery/http/report/job_runs.h"
#include "internal/delivery/http/slik/slik_handler.h"
#include "internal/service/slik/worker_service.h"
#include "pkg/response/response.h"
#include "pkg/text/text.h"

namespace tarvik::http::slik {

using nlohmann::ordered_json;

SlikHitungHandler::SlikHitungHandler(std::shared_ptr<service::slik::WorkerService> worker)
    : worker_(std::move(worker)) {}

void SlikHitungHandler::RegisterRoutes(Routes& root) {
  auto g = root.Group("/api/slik/hitung");
  g->Post("/{kode}/hitung", [this](Request& q, Response& r) { Start(q, r); });
  g->Get("/{kode}/progress", [this](Request& q, Response& r) { Progress(q, r); });
  g->Post("/{kode}/stop", [this](Request& q, Response& r) { Stop(q, r); });
  g->Get("/runs", [this](Request& q, Response& r) { Runs(q, r); });
}

void SlikHitungHandler::Start(Request& req, Response& res) {
  std::string kode = req.Param("kode");
  if (worker_->IsRunning(kode)) {
    writeJSON(res, 200, ordered_json{{"success", false}, {"message", "⚠️ Form " + kode + " sedang berjalan."}});
    return;
  }
  auto st = worker_->Start(
      kode, req.Query("periode"), req.Query("prefixTable"), req.Query("hitungDebius"), req.Query("tglLunasMulai"),
      req.Query("tglLunasSelesai"),
      {.admin = req.session && req.session->IsAdmin(), .user = req.session ? req.session->user_name : ""});
  if (!st && st.error().Kind() == ErrorKind::Forbidden) {
    response::JSON(res, 403, "01", kMsgAdminOnly);
    return;
  }
  if (!st) {
    writeJSON(res, 200, ordered_json{{"success", false}, {"message", st.error().Message()}});
    return;
  }
  sequences_.Started(req.Query("prefixTable"), kode, req.Query("lanjut"), req.session ? req.session->user_name : "");
  writeJSON(res, 200, ordered_json{{"success", true}, {"message", "Worker SLIK dimulai (" + kode + ")."}});
}

void SlikHitungHandler::Progress(Request& req, Response& res) {
  auto p = worker_->GetProgress(req.Param("kode"));
  ordered_json out{{"status", p.status}, {"progress", p.progress}, {"message", p.message}};
  if (!p.phase.empty()) out["phase"] = p.phase;
  if (!p.table.empty()) out["table"] = p.table;
  writeJSON(res, 200, out);
}

void SlikHitungHandler::Stop(Request& req, Response& res) {
  std::string kode = req.Param("kode");
  auto p = worker_->GetProgress(kode);
  if (text::ToLower(p.status) == "processing") {
    worker_->Stop(kode);
    sequences_.Stopped(kode);
    writeJSON(res, 200, ordered_json{{"success", true}, {"message", "Proses Form " + kode + " dihentikan."}});
    return;
  }
  writeJSON(res, 200,
            ordered_json{{"success", false}, {"message", "❌ Tidak ada proses berjalan untuk Form " + kode + "."}});
}

void SlikHitungHandler::Runs(Request& req, Response& res) {
  std::string prefix = req.Query("prefixTable");
  sequences_.Polled(prefix, req.session ? req.session->user_name : "");
  writeJSON(res, 200, report::RunsJSON(prefix, worker_->Runner().RunsOf(prefix), sequences_));
}

}  // namespace tarvik::http::slik
