// The workers of the interbank and counterparty forms: 05 (placements with other
// banks), 13 (funds from other banks), 00.07 and 00.15 (borrowings), each one job,
// and 00.16 (counterparties), one task per office.
//
// Every write goes through the job's JobWrites: a failed statement or batch ends
// the job "error" with the count, never "done". A stop ends the worker between its
// steps and the runner marks the job "stopped". Reads that may legitimately find
// nothing (a month without snapshot tables, a missing optional table) contribute
// nothing and the run goes on.
#pragma once

#include <string>
#include <vector>

#include "internal/service/lapbul/detail_form_helper.h"
#include "internal/service/report/db_context.h"
#include "internal/service/report/job_runner.h"
#include "internal/service/report/period.h"
#include "pkg/errors/error.h"

namespace tarvik::service::lapbul {

class WorkerService;

// Registers "05", "13", "0007", "0015" (single) and "0016" (per office).
void RegisterInterbankWorkers(WorkerService& ws);

Status HitungForm05Task(WorkerService& ws, report::Job& job, const report::DbContext& ctx, const report::Period& period,
                        const std::string& prefix);
Status HitungForm13Task(WorkerService& ws, report::Job& job, const report::DbContext& ctx, const report::Period& period,
                        const std::string& prefix);
Status HitungForm0007Task(WorkerService& ws, report::Job& job, const report::DbContext& ctx,
                          const report::Period& period, const std::string& prefix);
Status HitungForm0015Task(WorkerService& ws, report::Job& job, const report::DbContext& ctx,
                          const report::Period& period, const std::string& prefix);

// One office of Form 00.16: person rows (savings, deposits, loans, placed by the
// customer's office), then bank rows from aba/abp. Fails on an unreadable period
// (nothing read or written), on a failed write (with the count) and on a stop.
// Inside a run opened by PrepareForm0016Run the closing corrections are left to
// FinishForm0016Run; called on its own it runs them itself. The persons of every
// office of the run are read and written once per run (`run`, reset between
// runs), by its first task; called on its own, of its office only. The bank
// rows are numbered in the task's `turn`, after every person of the run and
// every bank row of the offices before it.
Status HitungForm0016PerKantor(WorkerService& ws, DetailRunCache& run, report::Job& job, const report::DbContext& ctx,
                               const report::Period& period, const std::string& prefix, const std::string& office,
                               report::TaskTurn& turn);

// Before the office tasks of one computation (after the table was emptied): gives
// the table its unique key uk_id_pihak_lawan when it lacks one, and opens the run's
// claim register, so that office tasks running at once that meet the same identity
// leave one deterministic row: the row of the lowest office code wins (within an
// office, the first row read, as savings, deposits, loans, banks) under the id
// of its first meeting (a bank's, its office's turn). Fails when the
// key cannot be added or the table still holds rows. `offices`: the run's offices.
Status PrepareForm0016Run(const report::DbContext& ctx, const std::string& prefix,
                          const std::vector<std::string>& offices);
// After the last task: closes the register and, unless the run was stopped, runs
// the three closing corrections once over the whole table; their first error.
Status FinishForm0016Run(const report::DbContext& ctx, const std::string& prefix, bool stopped);

}  // namespace tarvik::service::lapbul
