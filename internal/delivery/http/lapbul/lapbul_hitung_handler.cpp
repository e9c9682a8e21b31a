#include "internal/delivery/http/lapbul/lapbul_hitung_handler.h"

#include "internal/delivery/http/lapbul/lapbul_json.h"
#include "internal/delivery/http/report/job_runs.h"
#include "internal/service/lapbul/ledger_workers.h"
#include "internal/service/lapbul/worker_service.h"
#include "pkg/errors/format.h"
#include "pkg/response/response.h"

namespace tarvik::http::lapbul {

using nlohmann::ordered_json;

LapbulHitungHandler::LapbulHitungHandler(std::shared_ptr<service::lapbul::WorkerService> worker)
    : worker_(std::move(worker)) {}

void LapbulHitungHandler::StartHitung(Request& req, Response& res) {
  std::string kode = req.Param("kode");
  if (worker_->IsRunning(kode)) {
    writeJSON(res, 200,
              ordered_json{{"success", false}, {"message", fmt::Sprintf("⚠️ Form %s sedang berjalan.", kode)}});
    return;
  }
  auto started = worker_->StartHitung(
      kode, req.Query("periode"), req.Query("prefixTable"),
      {.admin = req.session && req.session->IsAdmin(), .user = req.session ? req.session->user_name : ""});
  if (!started && started.error().Kind() == ErrorKind::Forbidden) {
    response::JSON(res, 403, "01", kMsgAdminOnly);
    return;
  }
  if (!started) {
    // A form whose sources are not done for the report: refused, not a quiet empty run.
    int status = started.error().Kind() == ErrorKind::Conflict ? 409 : 200;
    writeJSON(res, status, ordered_json{{"success", false}, {"message", started.error().Message()}});
    return;
  }
  if (!*started) {
    writeJSON(res, 200,
              ordered_json{{"success", false}, {"message", fmt::Sprintf("⚠️ Form %s sedang berjalan.", kode)}});
    return;
  }
  sequences_.Started(req.Query("prefixTable"), kode, req.Query("lanjut"), req.session ? req.session->user_name : "");
  writeJSON(res, 200, ordered_json{{"success", true}, {"message", fmt::Sprintf("Worker Form %s dimulai.", kode)}});
}

void LapbulHitungHandler::GetProgress(Request& req, Response& res) {
  auto p = worker_->GetProgressOf(req.Param("kode"), req.Query("prefixTable"));
  writeJSON(res, 200, ordered_json{{"status", p.status}, {"progress", p.progress}, {"message", p.message}});
}

void LapbulHitungHandler::StopHitung(Request& req, Response& res) {
  std::string kode = req.Param("kode");
  worker_->Stop(kode);
  sequences_.Stopped(kode);
  writeJSON(res, 200, ordered_json{{"success", true}, {"message", fmt::Sprintf("Worker Form %s dihentikan.", kode)}});
}

void LapbulHitungHandler::GetRuns(Request& req, Response& res) {
  std::string prefix = req.Query("prefixTable");
  sequences_.Polled(prefix, req.session ? req.session->user_name : "");
  writeJSON(
      res, 200,
      report::RunsJSON(prefix, worker_->Runner().RunsOf(prefix), sequences_, service::lapbul::NotComputedCodes()));
}

}  // namespace tarvik::http::lapbul
