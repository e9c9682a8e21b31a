// What a report module's job routes ask of its runner: one start, one stop, the
// runner's records. Every module's job service answers it the same way, so one
// HTTP handler serves them all.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/service/report/job_runner.h"
#include "internal/service/report/period.h"
#include "pkg/errors/error.h"

namespace tarvik::service::report {

// One start's request: the period and report prefix as sent, and the values a
// module reads besides them, by their request key ("hitungDebius").
struct JobRequest {
  std::string periode, prefix;
  std::map<std::string, std::string> extras;
  // The prefix the request names to confirm a change to a report marked sent
  // (kConfirmSentKey).
  std::string confirm_sent;
  // The period read once when the start is accepted (a month or a day); empty
  // when it names neither, and before the start.
  std::optional<Period> period;

  // The month the start read. A period it could not read, or read as a day,
  // is read as a month once more: it fails with that reading's words.
  Result<Period> Month() const {
    if (period && period->text.size() == 6) return *period;
    return Period::Month(periode);
  }

  // The extra under `key`; "" when absent.
  std::string Extra(const std::string& key) const {
    auto it = extras.find(key);
    return it == extras.end() ? std::string() : it->second;
  }
};

// Safe for concurrent use.
class JobControl {
 public:
  virtual ~JobControl() = default;
  // Checks the request and starts the code's job; false when the code or an
  // alias of its form runs. Refusals keep their kind: Forbidden for an
  // administrator's job, Conflict for a source not done, Invalid otherwise.
  virtual Result<bool> StartJob(std::string_view code, const JobRequest& req, const JobRunner::Caller& caller) = 0;
  // Stops the code's job, if one runs, and marks the code stopped by `by` (a
  // user's name, said in the stop's words; empty: nobody named).
  virtual void StopJob(std::string_view code, const std::string& by = "") = 0;
  // Stops what keeps the report busy, for `by`: its job under way, or its run
  // between two codes (JobRunner::StopForReport); never another report's job.
  virtual JobRunner::ReportStop StopReport(const std::string& report, const std::string& by) = 0;
  virtual JobRunner& Runner() = 0;
  // Codes this version runs without computing them.
  virtual std::vector<std::string> NotComputed() const { return {}; }
};

}  // namespace tarvik::service::report
