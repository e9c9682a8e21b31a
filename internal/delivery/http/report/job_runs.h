// The reply of every module's `hitung/runs` route: the last run of each job
// code for one report, for any user who opens the report.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "internal/service/report/job_runner.h"

namespace tarvik::http::report {

// The codes a browser said it starts after each start of a report's run
// (`lanjut=02,05` on the start route), so that between two forms, when nothing
// runs, any user still sees the run as going on. Safe for concurrent use.
class RunSequences {
 public:
  // A start of `code` (lower case) for the report, followed by `next` ("02,05";
  // a code is [A-Za-z0-9_.-], at most 64 kept).
  void Started(const std::string& report, const std::string& code, std::string_view next, const std::string& user);
  // A stop of the code ends every sequence that is on it.
  void Stopped(const std::string& code);
  // `user` read the report's runs: the browser that drives a run polls them,
  // so its sequence is alive while it does.
  void Polled(const std::string& report, const std::string& user);
  struct Pending {
    std::string after, next, user;
  };
  // The report's sequence when its last started code ended less than `grace`
  // ago, the browser meant to start another and the user who started it read
  // the runs within `alive` (a closed tab starts nothing): what it waits for.
  std::optional<Pending> PendingOf(const std::string& report, const std::vector<service::report::RunRecord>& runs,
                                   std::chrono::seconds grace = std::chrono::seconds(10),
                                   std::chrono::milliseconds alive = std::chrono::milliseconds(4500)) const;

 private:
  struct Entry {
    std::string code, user;
    std::vector<std::string> next;
    std::chrono::steady_clock::time_point seen;  // the starting user's last read of the runs
  };
  mutable std::mutex mu_;
  std::map<std::string, Entry> entries_;  // report -> its last start
};

// {success: true, prefixTable, runs: [{kode, status, progress, message, running,
// computed, startedBy, startedAt, endedAt}], notComputed: [codes], pending:
// {after, next, startedBy} or null}. Times are UTC in RFC 3339
// to the millisecond ("2024-02-29T07:05:00.250Z"); endedAt is null while running. `not_computed` names
// the codes this version runs without computing them; `pending` the form a
// browser's run starts next (RunSequences::PendingOf).
nlohmann::ordered_json RunsJSON(const std::string& prefix, const std::vector<service::report::RunRecord>& runs,
                                const RunSequences& sequences, const std::vector<std::string>& not_computed = {});

}  // namespace tarvik::http::report
