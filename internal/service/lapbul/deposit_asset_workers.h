// The workers of Forms 07 (foreclosed collateral), 08 (fixed assets), 11
// (savings), 12 (time deposits), 15 (written-off loans) and 17 (property items).
// Forms 11 and 15 run per office and product; the others once per report.
//
// Every write goes through the job's JobWrites: a failed statement ends the job
// (or the task) "error" with the step, the first error and the count. Lookups
// follow the forms' own rules (a missing table or a failed read gives defaults).
// A stop ends the worker between batches; the runner marks the job stopped.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal/service/lapbul/detail_form_helper.h"
#include "internal/service/lapbul/worker_helper.h"
#include "internal/service/report/db_context.h"
#include "internal/service/report/job_runner.h"
#include "internal/service/report/period.h"

namespace tarvik::service::lapbul {

class WorkerService;

// Registers the six workers and the per-run cache reset of Forms 11 and 15.
void RegisterDepositAssetWorkers(WorkerService& ws);

// --- Customer fields of Forms 11 and 12 ---

struct CustomerInput {
  std::string nasabah_id, no_cif_slik;
  std::string no_id, npwp, jenis_debitur;
  bool has_pemegang_usaha = false;  // nasabah has no_id_pemegang_usaha
  std::string pemegang_usaha;
  std::string kode_keterkaitan, kode_bi_pemilik, gol_debitur_nasabah, risiko;
};
struct CustomerSettings {
  bool cif_slik = false;                 // LBI_SETTING_FORM_11_11_CIF_SLIK / _11_12_
  bool gol_dari_nasabah = false;         // LBI_SETTING_GOL_DEBITUR_DARI_NASABAH
  std::string zero_id = "000000000000";  // twelve zeros in Form 11, sixteen in Form 12
};
struct CustomerFields {
  std::string nomor_cif, no_identitas, hub_dengan_bank, gol_nasabah, resiko_nasabah;
};
CustomerFields MakeCustomerFields(const CustomerInput& in, const CustomerSettings& s);
// The customer columns both forms select (c = nasabah, b = the account table
// `account`), each a constant under the same name where the core table lacks
// the column, so a core-banking version without it still reports.
struct CustomerColumns {
  bool pemegang = false;  // nasabah has no_id_pemegang_usaha
  std::string risk, owner, kota, cif_slik, jenis, gol;
};
CustomerColumns ReadCustomerColumns(database::Executor& db, const std::string& core, const std::string& account);
// The customer of a row selected with those columns.
CustomerInput ReadCustomer(const database::Row& r, bool pemegang);
// "1"/"12" → "12", "3" → "11", else "20".
std::string HubDenganBank(const std::string& kode_keterkaitan);

// --- Form 11 ---

// Savings costs per account up to the date (YYYY-MM-DD): class 1 less class 2 of
// tab_amortisasi_premi.biaya plus the same of tab_biaya_trans.jml_biaya, each
// rounded. A missing table leaves its costs out; a failed read fails.
Result<std::map<std::string, double>> LoadBiayaTabungan(database::Executor& db, const report::DbContext& ctx,
                                                        const std::string& date);
// The offices and products of one Form 11 run: the office text each office and
// product (as the database compares them) is written under.
struct Form11Plan {
  std::unordered_map<std::string, std::string> office_of;
};
Form11Plan NewForm11Plan(const std::vector<std::string>& offices, const std::vector<std::string>& products);
// Where a run keeps its plan in its DetailRunCache, put there before the tasks.
inline constexpr const char* kForm11PlanKey = "form11_plan";

// The first task of a run writes the rows of every office and product of the
// run's plan; each task then gives that pass's outcome.
Status HitungForm11PerKantorProduk(WorkerService& ws, DetailRunCache& run, report::Job& job,
                                   const report::DbContext& ctx, const report::Period& period,
                                   const std::string& prefix, const std::string& office, const std::string& product);

// --- Form 12 and its lookups ---

struct AgunanDepData {
  std::string agunanID, kreditNorek;
  double saldoBlokir = 0;
  std::string kodeTrans;
  double bakiDebet = 0;
};
struct PerpanjanganDepData {
  std::string tglMulai, tglJt;
};
std::map<std::string, double> LoadBiayaDeposito(database::Executor& db, const report::DbContext& ctx,
                                                const std::string& date);
std::map<std::string, AgunanDepData> LoadAgunanDeposito(database::Executor& db, const report::DbContext& ctx,
                                                        const std::string& date, const std::string& yymmdd,
                                                        const std::string& variant, const std::string& metode);
std::map<std::string, PerpanjanganDepData> LoadPerpanjanganMap(database::Executor& db, const report::DbContext& ctx,
                                                               const std::string& date);
// The term in force on the date of each of `accounts` that has one, keyed by
// CollationKey (the history's accounts compared as the database compares them):
// its latest new term registered on or before the date, else its latest former
// term. Read in slices of accounts, never one read per account; never fails.
std::map<std::string, PerpanjanganDepData> LoadPerpanjanganAccounts(database::Executor& db,
                                                                    const report::DbContext& ctx,
                                                                    const std::vector<std::string>& accounts,
                                                                    const std::string& date);
std::map<std::string, std::string> LoadLokasiMap(database::Executor& db, const report::DbContext& ctx);
// dati_II_bpr of the report's Form 00 first row; "9999" when there is none.
std::string GetLokasiDefault(database::Executor& db, const report::DbContext& ctx, const std::string& prefix);

Status HitungForm12Task(WorkerService& ws, report::Job& job, const report::DbContext& ctx, const report::Period& period,
                        const std::string& prefix);

// --- Forms 07, 15, 08 and 17 ---

Status HitungForm07Task(WorkerService& ws, report::Job& job, const report::DbContext& ctx, const report::Period& period,
                        const std::string& prefix);
// One office and product; its rows are numbered in the task's turn, so that
// they follow the run's offices and products in order and, within them, the
// accounts in key order.
Status HitungForm15PerKantorProduk(WorkerService& ws, DetailRunCache& run, report::Job& job,
                                   const report::DbContext& ctx, const report::Period& period,
                                   const std::string& prefix, const std::string& office, const std::string& product,
                                   report::TaskTurn& turn);
Status HitungForm08Task(WorkerService& ws, report::Job& job, const report::DbContext& ctx, const report::Period& period,
                        const std::string& prefix);
Status HitungForm17Task(WorkerService& ws, report::Job& job, const report::DbContext& ctx, const report::Period& period,
                        const std::string& prefix);

// The coordinate text of Form 17 rows: APP_KOORDINAT_BANK when set, else "0.0000, 0.0000".
std::string KoordinatBank(WorkerService& ws);

}  // namespace tarvik::service::lapbul
