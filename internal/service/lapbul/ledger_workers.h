// The workers of the forms built from the general ledger: Forms 01, 02 and 01_1
// (positions per office from template account lists), 09, 10 and 14 with 09.1 and
// 14.1 (head-office rows copied to the branches), 00.08 (ratios), 00.18 (cash
// flow), 06.2 (flags) and the forms still without a computation.
//
// A worker that reads balances loads its date once and keeps that snapshot for
// its whole run, so another job loading another date never changes its figures.
// A date whose balances cannot be loaded ends the job "error" before any row is
// touched: a form is never filled with zeros that stand for a failed read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/service/acc_service.h"
#include "internal/service/lapbul/worker_helper.h"
#include "internal/service/report/db_context.h"
#include "internal/service/report/job.h"
#include "internal/service/report/period.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"
#include "pkg/utils/rounding.h"

namespace tarvik::service::lapbul {

class WorkerService;

// Registers every worker of this family under its form codes.
void RegisterLedgerWorkers(WorkerService& ws);
// Forms 03, 04, 16, 00.17, 18 and 19: progress only, no data changed.
void RegisterPlaceholderWorkers(WorkerService& ws);
// Their job codes: forms this version runs without computing them.
std::vector<std::string> NotComputedCodes();

using utils::RoundHalfAway;

// The amount of an account list ("101; -102;;": ";"-separated codes, blanks and
// empty items ignored, a leading "-" subtracts) at the office of the snapshot,
// divided by the divisor unless it is 0, rounded halves away from zero. An office
// without a balance of an account gets the whole bank's (see SaldoSnapshot).
double HitungSaldoMultipleAcc(const SaldoSnapshot& saldo, std::string_view kode_perk_list, std::string_view office,
                              double divisor = 0);

// One row of Forms 01, 02 and 01_1 as written: id (0: the table numbers it),
// flag_detail, sandi_kantor, sandi_pos, deskripsi, jumlah, saldo_nomin,
// saldo_real.
struct LedgerRow {
  std::string sandi_kantor, sandi_pos, deskripsi;
  double jumlah = 0, saldo_real = 0;
  int64_t id = 0;
};
// Writes the rows 1,000 per statement; the first failing statement's error.
Status FlushBatchForm01_02(database::Executor& db, const std::string& table, const std::vector<LedgerRow>& rows);

// One copied office row of Forms 09, 10 and 14: flag_detail, sandi_kantor,
// sandi_pos, deskripsi, kode_perk, jumlah, saldo_nomin (= jumlah).
struct CopiedRow {
  std::string sandi_kantor, sandi_pos, deskripsi, kode_perk;
  double jumlah = 0;
};
Status FlushBatchForm09_10(database::Executor& db, const std::string& table, const std::vector<CopiedRow>& rows);

// What the workers of this family share.
namespace ledger {

// The distinct non-empty sandi_cabang of app_kode_kantor, ascending.
Result<std::vector<std::string>> BranchList(database::Executor& db, const report::DbContext& ctx);

// The balances of the date (YYYYMMDD) for the whole run. Without a balance
// service, when the load fails, or when it finds no balance at all (unless
// allow_empty), records "error" at 100 under `key` with "Gagal memuat saldo buku
// besar tanggal %s: %v" and returns the error.
Result<SaldoSnapshotPtr> LoadSaldo(report::Job& job, const std::string& key, AccService* acc,
                                   const std::string& tanggal, bool allow_empty = false);

// What every form run of this family opens first: the connection, and the
// form's report and template tables.
struct FormRun {
  database::Handle db;
  std::string table;  // the report's copy of the form
  std::string tmpl;   // the form's template
};
// Fails on a malformed prefix or a missing connection.
Result<FormRun> OpenRun(const report::DbContext& ctx, const std::string& prefix, const std::string& form);

// A stop ends the worker between its steps; the runner marks the job stopped.
Status Stopped();

// Whether the description marks a deduction row ("-/-").
bool IsDeduction(std::string_view deskripsi);

}  // namespace ledger

// The workers; each reports under its own progress key and returns the error
// that ends the job.
Status HitungForm01Task(WorkerService& ws, report::Job& job, const report::DbContext& ctx, const report::Period& period,
                        const std::string& prefix);
Status HitungForm02Task(WorkerService& ws, report::Job& job, const report::DbContext& ctx, const report::Period& period,
                        const std::string& prefix);
Status HitungForm011Task(WorkerService& ws, report::Job& job, const report::DbContext& ctx,
                         const report::Period& period, const std::string& prefix);
Status HitungForm09Task(WorkerService& ws, report::Job& job, const report::DbContext& ctx, const report::Period& period,
                        const std::string& prefix);
Status HitungForm10Task(WorkerService& ws, report::Job& job, const report::DbContext& ctx, const report::Period& period,
                        const std::string& prefix);
Status HitungForm14Task(WorkerService& ws, report::Job& job, const report::DbContext& ctx, const report::Period& period,
                        const std::string& prefix);
Status HitungForm0008Task(WorkerService& ws, report::Job& job, const report::DbContext& ctx,
                          const report::Period& period, const std::string& prefix);
Status HitungForm0018Task(WorkerService& ws, report::Job& job, const report::DbContext& ctx,
                          const report::Period& period, const std::string& prefix);
Status HitungForm062Task(WorkerService& ws, report::Job& job, const report::DbContext& ctx,
                         const report::Period& period, const std::string& prefix);

}  // namespace tarvik::service::lapbul
