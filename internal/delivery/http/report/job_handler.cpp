/*
 * Turns HTTP requests about report jobs into calls on the shared JobControl and its runner, and
 * turns their results into small JSON replies. Start, Progress and Stop take the job code from the
 * path, and a prefix in the query ties the call to one report. A page that computes several codes
 * gets a run id (`proses`) from its first start and sends it back with later starts and progress
 * polls, until EndRun closes the run. The handler keeps no state per request: jobs and runs live
 * in the runner, and texts, keys and paths come from the config.
 */
#include "internal/delivery/http/report/job_handler.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "internal/delivery/http/report/json_body.h"
#include "internal/delivery/http/report/sent_reply.h"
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

// A request without a session acts under the empty name, which RunsJSON takes as a viewer who owns
// no run.
std::string UserOf(const Request& req) { return req.session ? req.session->user_name : ""; }

}  // namespace

JobHandler::JobHandler(std::shared_ptr<service::report::JobControl> jobs, JobRoutesConfig cfg)
    : jobs_(std::move(jobs)), cfg_(std::move(cfg)) {}

void JobHandler::RegisterRoutes(Routes& root) { AddRoutes(*Mount(root)); }

std::unique_ptr<Routes> JobHandler::Mount(Routes& root) const { return MountFullPaths(root, cfg_.mount); }

// The lambdas keep a plain `this`, so the handler must outlive the routes it is added to.
void JobHandler::AddRoutes(Routes& g) {
  g.Post(cfg_.start_path, [this](Request& q, Response& r) { Start(q, r); });
  g.Get(cfg_.progress_path, [this](Request& q, Response& r) { Progress(q, r); });
  g.Post(cfg_.stop_path, [this](Request& q, Response& r) { Stop(q, r); });
  g.Get(cfg_.runs_path, [this](Request& q, Response& r) { Runs(q, r); });
  g.Post(cfg_.runs_path + "/end", [this](Request& q, Response& r) { EndRun(q, r); });
}

// The text function is optional; without one the replies show the bare code.
std::string JobHandler::named(const std::string& kode) const {
  const auto& text = jobs_->Runner().Config().code_text;
  return text ? text(kode) : kode;
}

// Start, Progress and Stop all read the code through here, so the three use one spelling of it
// towards the runner. With code_lower, "F01" and "f01" are the same job.
std::string JobHandler::code(Request& req) const {
  std::string kode = req.Param("kode");
  return cfg_.code_lower ? text::ToLower(kode) : kode;
}

void JobHandler::Start(Request& req, Response& res) {
  // admit has already written its refusal when it returns false, so nothing more may be written
  // here.
  if (cfg_.admit && !cfg_.admit(req, res, req.Query(cfg_.prefix_key))) return;
  const std::string kode = code(req);
  // A cheap early answer. Another request can still start the same code after this check, which is
  // why the result of StartJob is tested for it again below.
  if (jobs_->Runner().IsRunning(kode)) return Reply(res, 200, false, fmt::Sprintf(cfg_.msg_running, named(kode)));
  service::report::JobRequest job{req.Query(cfg_.periode_key), req.Query(cfg_.prefix_key), {}};
  for (const auto& k : cfg_.extra_keys) job.extras[k] = req.Query(k);
  job.confirm_sent = SentConfirmation(req);
  const std::string user = UserOf(req);
  const std::string run_id = req.Query("proses");
  auto& runner = jobs_->Runner();
  // Runs belong to a report, so a start without a prefix skips admission and its reply carries no
  // `proses`.
  if (!job.prefix.empty()) {
    bool ended = false;
    std::string stopped_by;
    // Admission comes before StartJob, so a code its run refuses is not started. The two
    // out-parameters tell a run that is over from any other refusal.
    if (auto st = runner.AdmitToRun(job.prefix, kode, run_id, user, &ended, &stopped_by); !st) {
      runner.Refused(kode, job.prefix, st.error().Message());
      // Its run was stopped by a user: the page ends it saying so, nothing failed.
      if (!stopped_by.empty())
        return WriteJSON(res, 409,
                         ordered_json{{"success", false},
                                      {"message", st.error().Message()},
                                      {"berakhir", true},
                                      {"stoppedBy", stopped_by}});
      // Tested after stopped_by, so a run stopped by a user gets the 409 naming that user even
      // when `ended` is set too.
      if (ended)
        return WriteJSON(res, 200,
                         ordered_json{{"success", false}, {"message", st.error().Message()}, {"berakhir", true}});
      return Reply(res, 200, false, st.error().Message());
    }
    // The next code of a run this user's page goes on with: its first start was
    // the change the clerk confirmed, the run's other codes are part of it.
    if (!run_id.empty() && job.confirm_sent.empty()) job.confirm_sent = job.prefix;
  }
  // The result has three outcomes: an error, false when the code is already running, and true when
  // the job was started.
  auto started = jobs_->StartJob(kode, job, {.admin = req.session && req.session->IsAdmin(), .user = user});
  // The specific refusals go first, because the general branch further down would answer them as a
  // plain 200 with success false.
  if (!started && started.error().Is(ErrorKind::Forbidden)) return response::JSON(res, 403, "01", kMsgAdminOnly);
  if (!started && ReplySentRefusal(res, started.error())) return;
  // A job whose sources are not done for the report: refused, not a quiet empty run.
  if (!started && started.error().Is(ErrorKind::Conflict))
    return Reply(res, cfg_.conflict_status, false, started.error().Message());
  if (!started) return Reply(res, 200, false, started.error().Message());
  if (!*started) return Reply(res, 200, false, fmt::Sprintf(cfg_.msg_running, named(kode)));
  ordered_json out{{"success", true}, {"message", fmt::Sprintf(cfg_.msg_started, named(kode))}};
  // The run is recorded after the job has really started, so a failed start leaves no trace of
  // itself here. The page must send the returned id with its next start.
  if (!job.prefix.empty()) out["proses"] = runner.RunStarted(job.prefix, kode, run_id, req.Query("lanjut"), user);
  WriteJSON(res, 200, out);
}

void JobHandler::Progress(Request& req, Response& res) {
  const std::string kode = code(req);
  const std::string run_id = req.Query("proses");
  auto& runner = jobs_->Runner();
  // Marked before the wait and again after it, as the wait can take up to two seconds of the
  // page's silence.
  runner.RunSeen(run_id);
  const std::string tunggu = req.Query("tunggu");
  if (!tunggu.empty()) {
    int ms = 0;
    // Reads the digits of the first five characters and skips the rest: "1500" gives 1500, "1a5"
    // gives 15. Five digits cannot overflow an int, and "99999" is cut to 2000 below.
    for (char c : tunggu.substr(0, 5)) ms = std::isdigit(static_cast<unsigned char>(c)) ? ms * 10 + (c - '0') : ms;
    runner.WaitEnded(kode, std::chrono::steady_clock::now() + std::chrono::milliseconds(std::min(ms, 2000)));
    runner.RunSeen(run_id);
  }
  // Read after the wait, so a job that ended meanwhile is reported in its final state.
  auto p = runner.ProgressOf(kode, req.Query(cfg_.prefix_key));
  ordered_json out{{"status", p.status}, {"progress", p.progress}, {"message", p.message}};
  if (cfg_.progress_details && !p.phase.empty()) out["phase"] = p.phase;
  if (cfg_.progress_details && !p.table.empty()) out["table"] = p.table;
  WriteJSON(res, 200, out);
}

void JobHandler::Stop(Request& req, Response& res) {
  const std::string kode = code(req);
  // With a prefix the report is stopped and every branch returns; the code in the path then plays
  // no part.
  if (const std::string prefix = req.Query(cfg_.prefix_key); !prefix.empty()) {
    if (cfg_.admit && !cfg_.admit(req, res, prefix)) return;
    const std::string user = UserOf(req);
    auto stopped = jobs_->StopReport(prefix, user);
    if (stopped.run_ended)
      return WriteJSON(res, 200,
                       ordered_json{{"success", true}, {"message", stopped.message}, {"stoppedBy", user}});
    // Names the code StopReport found running, which need not be the one in the path.
    if (!stopped.code.empty()) return Reply(res, 200, true, fmt::Sprintf(cfg_.msg_stopped, named(stopped.code)));
    return Reply(res, 200, false, fmt::Sprintf("Tidak ada proses laporan %s yang sedang berjalan.", prefix));
  }
  if (cfg_.stop_needs_running && jobs_->Runner().GetProgress(kode).status != "processing")
    return Reply(res, 200, false, fmt::Sprintf(cfg_.msg_not_running, named(kode)));
  jobs_->StopJob(kode, UserOf(req));
  Reply(res, 200, true, fmt::Sprintf(cfg_.msg_stopped, named(kode)));
}

void JobHandler::Runs(Request& req, Response& res) {
  const std::string prefix = req.Query(cfg_.prefix_key);
  WriteJSON(res, 200, RunsJSON(prefix, jobs_->Runner().StateOf(prefix), jobs_->NotComputed(), UserOf(req)));
}

void JobHandler::EndRun(Request& req, Response& res) {
  const std::string sebab = req.Query("sebab");
  if (sebab != "selesai" && sebab != "halaman") return Reply(res, 400, false, "sebab harus selesai atau halaman");
  // The last argument is true for a closing page ("halaman") and false for a run that has started
  // all its codes ("selesai").
  jobs_->Runner().RunEnded(req.Query(cfg_.prefix_key), req.Query("proses"), sebab == "halaman");
  Reply(res, 200, true, "Proses dicatat berakhir");
}

}  // namespace tarvik::http::report
