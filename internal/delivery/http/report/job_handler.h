// The job routes every report module serves: start, progress and stop of a job
// by its code, and the runs of one report. What differs per module is data.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/delivery/http/report/job_runs.h"
#include "pkg/httpapi/api.h"

namespace tarvik::service::report {
class JobControl;
}

namespace tarvik::http::report {

struct JobRoutesConfig {
  // Full paths, each registered as written.
  // The mount of the routes, e.g. "/api/slik/hitung": a request goes to the
  // mount of the longest prefix, so a module's other routes stay out of it.
  std::string mount;
  std::string start_path, progress_path, stop_path, runs_path;
  // Query keys of the period and the prefix, and of the values a module reads
  // besides them (passed on under the same keys).
  std::string periode_key = "periode";
  std::string prefix_key = "prefixTable";
  std::vector<std::string> extra_keys;
  // The code in replies and in the calls: lower case, or as sent.
  bool code_lower = false;
  // Replies, each with the code, or with its name where the module's runner
  // names its codes (RunnerConfig::code_text).
  std::string msg_running = "⚠️ Form %s sedang berjalan.";
  std::string msg_started = "Worker Form %s dimulai.";
  std::string msg_stopped = "Proses Form %s dihentikan.";
  // A stop when the code's entry is not "processing": refused with
  // msg_not_running, or answered msg_stopped as any stop.
  bool stop_needs_running = false;
  std::string msg_not_running = "❌ Tidak ada proses berjalan untuk Form %s.";
  // HTTP status of a start refused because a source is not done.
  int conflict_status = 409;
  // The progress reply adds the entry's phase and table when they are set.
  bool progress_details = true;
  // Whether the session may start a job for the report of `prefix`; writes its
  // refusal otherwise. Unset: the route's menus decide alone.
  std::function<bool(const Request& req, Response& res, const std::string& prefix)> admit;
};

// A service's job control, kept alive by the service: `Service::Jobs()`.
template <class Service>
std::shared_ptr<service::report::JobControl> JobsOf(const std::shared_ptr<Service>& s) {
  return s ? std::shared_ptr<service::report::JobControl>(s, &s->Jobs()) : nullptr;
}

// Holds its service and the browsers' run sequences; safe for concurrent requests.
// Replies are {success, message} with HTTP 200, but a refusal to a
// non-administrator (403 envelope "01") and a start on a source not done
// (conflict_status).
class JobHandler {
 public:
  JobHandler(std::shared_ptr<service::report::JobControl> jobs, JobRoutesConfig cfg);

  // Mounts the four routes.
  void RegisterRoutes(Routes& root);
  // The mount alone, and the four routes on it, for a module that adds its own
  // routes below the mount.
  std::unique_ptr<Routes> Mount(Routes& root) const;
  void AddRoutes(Routes& mount);

  // POST start_path?periode=&prefixTable=[&lanjut=][&proses=]: starts the
  // code's job. `lanjut` names the codes the page starts after it (a run of
  // several codes begins), `proses` the run it goes on with; the reply names the
  // run (`proses`). A run that has ended answers `berakhir: true` (409 with
  // `stoppedBy` when a user stopped it); another run going on for the report
  // refuses the start naming it.
  void Start(Request& req, Response& res);
  // GET progress_path[?prefixTable=][&proses=][&tunggu=]: {status, progress,
  // message[, phase, table]}; with a prefix, the state for that report
  // (JobRunner::ProgressOf). `proses`: the run's page is still there. `tunggu`
  // (milliseconds, at most 2,000): answers once the code's job has ended, or
  // when that time has passed, so the page starts its next code at once.
  void Progress(Request& req, Response& res);
  // POST stop_path[?prefixTable=]: {success, message}; the stop names its
  // user. With a prefix it stops the report rather than the code
  // (JobControl::StopReport): its job under way, or its run between two codes,
  // answered with the run's end and `stoppedBy`; success false when nothing of
  // the report runs. A run so stopped refuses its page's next start (409,
  // `berakhir` and `stoppedBy`).
  void Stop(Request& req, Response& res);
  // GET runs_path?prefixTable=: the report's last run of each code (RunsJSON).
  void Runs(Request& req, Response& res);
  // POST runs_path + "/end"?prefixTable=&proses=&sebab=selesai|halaman: the
  // run's page has started all it meant to, or is closing.
  void EndRun(Request& req, Response& res);

 private:
  std::string code(Request& req) const;
  // The code as the replies name it.
  std::string named(const std::string& kode) const;

  std::shared_ptr<service::report::JobControl> jobs_;
  JobRoutesConfig cfg_;
};

}  // namespace tarvik::http::report
