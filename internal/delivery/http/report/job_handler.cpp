#include "internal/delivery/http/report/job_handler.h"

#include "internal/delivery/http/report/json_body.h"
#include "internal/service/report/job_control.h"
#include "pkg/errors/format.h"
#include "pkg/response/response.h"
#include "pkg/text/text.h"

namespace tarvik::http::report {

using nlohmann::ordered_json;

namespace {

void Reply(Response& res, int status, bool ok, const std::string& message) {
  WriteJSON(res, status, ordered_json{{"success", ok}, {"message", message}});
}

std::string UserOf(const Request& req) { return req.session ? req.session->user_name : ""; }

}  // namespace

JobHandler::JobHandler(std::shared_ptr<service::report::JobControl> jobs, JobRoutesConfig cfg)
    : jobs_(std::move(jobs)), cfg_(std::move(cfg)) {}

void JobHandler::RegisterRoutes(Routes& root) { AddRoutes(*Mount(root)); }

std::unique_ptr<Routes> JobHandler::Mount(Routes& root) const { return MountFullPaths(root, cfg_.mount); }

void JobHandler::AddRoutes(Routes& g) {
  g.Post(cfg_.start_path, [this](Request& q, Response& r) { Start(q, r); });
  g.Get(cfg_.progress_path, [this](Request& q, Response& r) { Progress(q, r); });
  g.Post(cfg_.stop_path, [this](Request& q, Response& r) { Stop(q, r); });
  g.Get(cfg_.runs_path, [this](Request& q, Response& r) { Runs(q, r); });
}

std::string JobHandler::named(const std::string& kode) const {
  const auto& text = jobs_->Runner().Config().code_text;
  return text ? text(kode) : kode;
}

std::string JobHandler::code(Request& req) const {
  std::string kode = req.Param("kode");
  return cfg_.code_lower ? text::ToLower(kode) : kode;
}

void JobHandler::Start(Request& req, Response& res) {
  if (cfg_.admit && !cfg_.admit(req, res, req.Query(cfg_.prefix_key))) return;
  const std::string kode = code(req);
  if (jobs_->Runner().IsRunning(kode)) return Reply(res, 200, false, fmt::Sprintf(cfg_.msg_running, named(kode)));
  service::report::JobRequest job{req.Query(cfg_.periode_key), req.Query(cfg_.prefix_key), {}};
  for (const auto& k : cfg_.extra_keys) job.extras[k] = req.Query(k);
  const std::string user = UserOf(req);
  auto started = jobs_->StartJob(kode, job, {.admin = req.session && req.session->IsAdmin(), .user = user});
  if (!started && started.error().Is(ErrorKind::Forbidden)) return response::JSON(res, 403, "01", kMsgAdminOnly);
  // A job whose sources are not done for the report: refused, not a quiet empty run.
  if (!started && started.error().Is(ErrorKind::Conflict))
    return Reply(res, cfg_.conflict_status, false, started.error().Message());
  if (!started) return Reply(res, 200, false, started.error().Message());
  if (!*started) return Reply(res, 200, false, fmt::Sprintf(cfg_.msg_running, named(kode)));
  sequences_.Started(job.prefix, kode, req.Query("lanjut"), user);
  Reply(res, 200, true, fmt::Sprintf(cfg_.msg_started, named(kode)));
}

void JobHandler::Progress(Request& req, Response& res) {
  auto p = jobs_->Runner().ProgressOf(code(req), req.Query(cfg_.prefix_key));
  ordered_json out{{"status", p.status}, {"progress", p.progress}, {"message", p.message}};
  if (cfg_.progress_details && !p.phase.empty()) out["phase"] = p.phase;
  if (cfg_.progress_details && !p.table.empty()) out["table"] = p.table;
  WriteJSON(res, 200, out);
}

void JobHandler::Stop(Request& req, Response& res) {
  const std::string kode = code(req);
  if (cfg_.stop_needs_running && jobs_->Runner().GetProgress(kode).status != "processing")
    return Reply(res, 200, false, fmt::Sprintf(cfg_.msg_not_running, named(kode)));
  jobs_->StopJob(kode);
  sequences_.Stopped(kode);
  Reply(res, 200, true, fmt::Sprintf(cfg_.msg_stopped, named(kode)));
}

void JobHandler::Runs(Request& req, Response& res) {
  const std::string prefix = req.Query(cfg_.prefix_key);
  sequences_.Polled(prefix, UserOf(req));
  WriteJSON(res, 200, RunsJSON(prefix, jobs_->Runner().RunsOf(prefix), sequences_, jobs_->NotComputed()));
}

}  // namespace tarvik::http::report
