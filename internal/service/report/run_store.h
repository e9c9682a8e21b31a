// A report's last run of each job, kept beyond the process: after a restart the
// pages still show what ran, and a job that reads another's result still knows
// that the other failed. One table in the reporting database, keyed by module,
// report and code.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/service/report/db_context.h"
#include "internal/service/report/job_runner.h"

namespace tarvik::service::report {

// Rows of the runs table `riwayat_hitung` of `ctx`'s reporting database for one
// module ("LAPBUL"), and each report's last run of several codes in
// `riwayat_proses`. A failed write is logged and passed over: the record is a
// view of the runs, never part of a report's figures.
std::shared_ptr<RunStore> NewTableRunStore(std::shared_ptr<ContextHolder> ctx, std::string module);

}  // namespace tarvik::service::report
