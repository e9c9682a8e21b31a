// The reply of every module's `hitung/runs` route: the last run of each job
// code for one report, and its last run of several codes, for any user who
// opens the report.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/service/report/job_runner.h"

namespace tarvik::http::report {

// {success: true, prefixTable, runs: [{kode, status, progress, message, running,
// computed, startedBy, startedAt, endedAt, stoppedBy}], notComputed: [codes], proses:
// {startedBy, codes, started, status, message, startedAt, endedAt, stoppedBy}
// or null, busy: text or null}. Times are UTC in RFC 3339 to the millisecond
// ("2024-02-29T07:05:00.250Z"); endedAt is null while running. `notComputed`
// names the codes this version runs without computing them; `proses` the
// report's last run of several codes (its codes in run order, those it started,
// "processing" while it goes on, then "done" or "stopped"); `busy` says what
// keeps the report from being deleted ("Laporan sedang diproses oleh ADMIN:
// Form 09.1 dari 29 form"). `proses` also carries its `id` when `viewer` is the
// user who started it: a page whose start got no answer goes on with the run the
// server began.
nlohmann::ordered_json RunsJSON(const std::string& prefix, const service::report::JobRunner::ReportState& state,
                                const std::vector<std::string>& not_computed = {}, const std::string& viewer = "");

// A run's time as RunsJSON writes it ("2024-02-29T07:05:00.250Z").
std::string Utc(std::chrono::system_clock::time_point t);

}  // namespace tarvik::http::report
