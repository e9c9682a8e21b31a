/*
 * Builds the JSON reply that shows one report's job history: the last run of each code, the last
 * run of several codes, the last restore and what keeps the report busy. RunsJSON copies a state
 * the caller has already taken from the runner and writes each time through Utc. Parts that are
 * not there become null rather than missing keys, so a page can read every key without testing for
 * it.
 */
#include "internal/delivery/http/report/job_runs.h"

#include <chrono>
#include <cstdio>

#include "pkg/text/text.h"

namespace tarvik::http::report {
// To the millisecond: a job of a few tenths of a second still reads how long it took.
std::string Utc(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // floor rounds towards the past also before 1970, so the time of day below is never negative.
  // For 2024-02-29 07:05:00.2507 it gives .250; the day is 2024-02-29 and the remaining 25,500,250
  // ms split into 07:05:00.250.
  auto ms = floor<milliseconds>(t);
  auto day = floor<days>(ms);
  year_month_day ymd{day};
  hh_mm_ss hms{ms - day};
  // A four-digit year needs 24 characters and the closing zero, so the buffer has room to spare.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()), static_cast<int>(hms.subseconds().count()));
  return buf;
}

nlohmann::ordered_json RunsJSON(const std::string& prefix, const service::report::JobRunner::ReportState& state,
                                const std::vector<std::string>& not_computed, const std::string& viewer) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& r : state.runs) {
    // `running` and `endedAt` both come from `ended`, so they cannot contradict each other.
    list.push_back(nlohmann::ordered_json{
        {"kode", r.code},
        {"status", r.state.status},
        {"progress", r.state.progress},
        {"message", r.state.message},
        {"running", !r.ended.has_value()},
        {"computed", r.computed},
        {"startedBy", r.user},
        {"startedAt", Utc(r.started)},
        {"endedAt", r.ended ? nlohmann::ordered_json(Utc(*r.ended)) : nlohmann::ordered_json(nullptr)},
        {"stoppedBy", r.stopped_by},
    });
  }
  nlohmann::ordered_json proses = nullptr;
  if (const auto& run = state.run) {
    proses = nlohmann::ordered_json{
        {"startedBy", run->user},
        {"codes", run->codes},
        {"started", run->started},
        {"status", run->status},
        {"message", run->message},
        {"startedAt", Utc(run->started_at)},
        {"endedAt", run->ended ? nlohmann::ordered_json(Utc(*run->ended)) : nlohmann::ordered_json(nullptr)},
        {"stoppedBy", run->stopped_by},
    };
    // The id lets a page go on with the run, so it goes to the starter alone. The test for an
    // empty viewer keeps a request without a user from matching a run that was recorded without
    // one.
    if (!viewer.empty() && viewer == run->user) proses["id"] = run->id;
  }
  nlohmann::ordered_json restored = nullptr;
  if (const auto& r = state.restored)
    restored = nlohmann::ordered_json{
        {"berkas", r->file}, {"periode", r->periode}, {"oleh", r->user}, {"waktu", Utc(r->at)}};
  return nlohmann::ordered_json{
      {"success", true},
      {"prefixTable", prefix},
      {"runs", std::move(list)},
      {"notComputed", not_computed},
      {"proses", std::move(proses)},
      {"dipulihkan", std::move(restored)},
      {"busy", state.busy ? nlohmann::ordered_json(state.busy->text) : nlohmann::ordered_json(nullptr)}};
}

}  // namespace tarvik::http::report
