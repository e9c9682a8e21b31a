// The reply of every module's `hitung/runs` route: the last run of each job
// code for one report, for any user who opens the report.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/service/report/job_runner.h"

namespace tarvik::http::report {

// {success: true, prefixTable, runs: [{kode, status, progress, message, running,
// computed, startedBy, startedAt, endedAt}], notComputed: [codes]}. Times are
// UTC in RFC 3339 ("2024-02-29T07:05:00Z"); endedAt is null while running.
// `not_computed` names the codes this version runs without computing them.
nlohmann::ordered_json RunsJSON(const std::string& prefix, const std::vector<service::report::RunRecord>& runs,
                                const std::vector<std::string>& not_computed = {});

}  // namespace tarvik::http::report
