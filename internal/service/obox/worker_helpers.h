// What the OBOX form workers share: dates around the report date, value
// readings, the branch code, identity cleaning, the core-banking column probe
// with its cache, the optional columns, the collateral lookup and the dated
// loan snapshot.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/service/obox/form_row.h"
#include "internal/service/obox/obox_tables.h"
#include "internal/service/report/job_writes.h"
#include "internal/service/report/table_access.h"
#include "pkg/database/database.h"
#include "pkg/utils/rounding.h"

namespace tarvik::service {
class SysParamService;
}

namespace tarvik::service::obox {

// A calendar day `days` after (negative: before) the given one.
PeriodeDate AddDays(const PeriodeDate& d, int days);
// YYMMDD, as dated snapshot tables are named.
std::string Yymmdd(const PeriodeDate& d);

// The branch codes of app_kode_kantor, read once for a job, so a form's rows
// need no statement each. Read-only once made.
class OfficeCodes {
 public:
  // A failed read is counted by the job's watch; every code then answers itself.
  OfficeCodes(database::Executor& db, std::string_view main_name);
  // The office's branch code, trimmed; "000" for a blank code, the code itself
  // when the office is missing or its branch code blank. Codes compare as the
  // core compares them (case, trailing blanks); of an office listed twice the
  // first row read counts.
  std::string Of(std::string_view kode_kantor) const;

 private:
  std::unordered_map<std::string, std::string> sandi_;  // by CollationKey; blank: none
};

// Without ",", ".", "-", "/", trimmed, at most 25 bytes.
std::string CleanIDNumber(std::string_view s);

// The shortest text that reads back as `d`, in exponent form only from a
// decimal exponent of 6 or below -4 (10 gives "10", 1500000 "1.5e+06").
std::string ShortestGeneral(double d);
// A database value as text: dates as YYYY-MM-DD, doubles in ShortestGeneral
// form, decimals as stored.
std::string StrVal(const database::Value& v);
// A database value as a number: text read from its beginning (1,500.00 gives 1).
double FloatVal(const database::Value& v);
using utils::RoundHalfAway;

// The seven optional select expressions of the credit forms (c = nasabah,
// b = kredit), in order: no_cif_slik, no_rekening_slik, slik_kode_sektor_ekonomi,
// slik_kode_jenis_penggunaan, slik_npwp, jenis_debitur, kode_kelompok_kredit.
std::vector<std::string> GetCrFallbackColumns(database::Executor& db, std::string_view schema);
// The three of the liquidity forms: no_cif_slik, slik_npwp, jenis_debitur.
std::vector<std::string> GetLqFallbackColumns(database::Executor& db, std::string_view schema);

// Where a loan's collateral is read: through its primary link in
// kre_agunan_relasi (second generation, or LBI_VERSI_AGUNAN "Dengan
// Transaksi"), else the loan's agunan_id1. Probes its optional columns once.
class AgunanSource {
 public:
  AgunanSource(database::Executor& db, std::string_view schema, std::string_view varian, std::string_view versi_agunan);
  // The collateral row (kind, binding, code, value) of each of `accounts`, by
  // CollationKey of the account, in one read per 2,000 accounts; an account
  // without collateral is absent, of several rows the first read counts. A
  // failed read is counted by the job's watch.
  std::unordered_map<std::string, database::Row> Read(database::Executor& db,
                                                      const std::vector<std::string>& accounts) const;

 private:
  std::string head_;  // the statement up to the accounts' list
  bool relasi_;
};

// "L" 1, "DP"/"DPK" 2, "KL" 3, "D" 4, "M" 5, else "0".
std::string MapKolekToNum(std::string_view kolek);

// A date value, or text as YYYY-MM-DD or YYYY-MM-DD HH:MM:SS.
std::optional<PeriodeDate> ParseDateAny(const database::Value& v);

// The dated loan snapshot `kredit_<yymmdd>` when it exists, else the live loan
// table; both qualified and backquoted.
// The same table as ResolveKreRETable, as a reference (for report::InKeySetOf).
report::TableRef ResolveKreRERef(database::Executor& db, std::string_view main_name, std::string_view metode,
                                 std::string_view yymmdd);
std::string ResolveKreRETable(database::Executor& db, std::string_view main_name, std::string_view metode,
                              std::string_view yymmdd);

// How many days before a day a first-generation bank's forms look for the
// dated snapshot tables of a day that has none (a holiday, a long weekend):
// the same rule for every OBOX form.
inline constexpr int kSnapshotDaysBack = 7;

// Which day's dated snapshot tables (`<stem>_<yymmdd>` of each stem, in
// `schema`) stand for each day a first-generation form reads: the day itself
// when it has every one, else the latest day before it, at most
// kSnapshotDaysBack earlier, that has them all. A missing table would read as
// 0 and send the regulator a wrong ratio. The catalogue is read once, for the
// days from `first` back to kSnapshotDaysBack before it up to `last`; a failed
// read is counted by the job's watch. Read-only once made.
class SnapshotDays {
 public:
  SnapshotDays(database::Executor& db, const std::string& schema, std::vector<std::string> stems,
               const PeriodeDate& first, const PeriodeDate& last);
  // The day read for `d` (within the days given). Fails naming `d` and the
  // window when no day has the tables: "tabel harian acc_250124 tanggal
  // 24-01-2025 tidak ada, juga pada 7 hari sebelumnya".
  Result<PeriodeDate> For(const PeriodeDate& d) const;
  // "; tanggal 24-01-2025 tanpa tabel harian (hari libur), memakai data
  // 23-01-2025" for each day of `days` read in another's place, in their
  // order; empty when every day had its own.
  std::string Substitutes(const std::vector<PeriodeDate>& days) const;

 private:
  std::vector<std::string> stems_;
  std::set<std::string> complete_;  // YYYYMMDD of the days that have every table
};

// A day as the messages write it: DD-MM-YYYY.
std::string DayText(const PeriodeDate& d);

// The settings every credit form reads.
struct CrSettings {
  bool gen2 = false;
  std::string varian;        // "PQA Gen 2" or LBI_VARIAN_PQA
  std::string metode;        // LBI_METODE_PERHITUNGAN
  std::string versi_agunan;  // LBI_VERSI_AGUNAN
  int64_t n = 100;           // OBX_JUMLAH_DATA
};
CrSettings ReadCrSettings(SysParamService& params, database::Executor& db, const std::string& main_name);
// A switch: trimmed and upper-cased equal to "YA".
bool IsOn(SysParamService& params, std::string_view key);

// The collateral classification of one loan: kind code and whole value.
struct Agunan {
  std::string kode;
  double nilai = 0;
};
// `row` is the loan's collateral row as AgunanSource::Read gives it (null:
// none); `jaminan` the value counted without one or without a SLIK value.
Agunan ClassifyAgunan(const database::Row* row, double jaminan, bool nilai_dari_slik, bool jenis5_tanpa_ikatan_213);

// kode_kelompok_kredit as the forms show it: empty for "" and "9999", else the
// description when one is known, else the code.
std::string KelompokText(const std::string& kode, const std::map<std::string, std::string>& names);
// Every kode_kelompok_debitur with its description (empty on failure).
std::map<std::string, std::string> LoadKelompokDebitur(database::Executor& db, std::string_view main_name);

// The interest method: "11"/"21" become "12"/"22" for type_kolek "004".
std::string SukuBungaCara(const std::string& cara, const std::string& type_kolek);

}  // namespace tarvik::service::obox

namespace tarvik::service::obox {

// The customer and account texts every credit form writes from a candidate row
// (no_cif_slik, nasabah_id, no_id, jenis_debitur, slik_npwp, no_rekening_slik,
// no_rekening, kode_kelompok_kredit).
struct DebtorTexts {
  std::string no_cif, no_id, kelompok, no_rekening;
};
DebtorTexts ReadDebtorTexts(const database::Row& r, const std::map<std::string, std::string>& kelompok);
// A credit form's row with the debtor columns every credit form writes set:
// flag_detail "D", the branch code of the row's kode_kantor, nama_debitur,
// the texts and jenis_debitur (bi_gol_debitur).
FormRow DebtorRow(const FormInsert& insert, const OfficeCodes& offices, const database::Row& r, const DebtorTexts& t);

// Adds each number's count to `column` of `target`'s rows whose no_cif equals
// the number as `no_cif = ?` compares, as one `+ 1` update per counted loan
// would leave them: rows of no number with a count above 0 keep their value.
// One statement per 1,000 numbers; a failed one is counted in `writes`.
void AddCifCounts(database::Executor& db, report::JobWrites& writes, const std::string& target,
                  const std::string& column, const std::vector<std::pair<std::string, int64_t>>& counts);

// "<reporting>.<prefix>_<table>", backquoted.
std::string FormTable(const std::string& pelaporan, const std::string& prefix, const std::string& table);

// The loans of each customer number (a customer's nasabah_id or no_cif_slik),
// realised by `realised_by` unless it is empty, each list sorted and without
// repeats. The customers of all the numbers are found in one read (by key and
// by no_cif_slik) and their loans in another, so no statement runs per number
// or ORs over a join.
std::map<std::string, std::vector<std::string>> LoansOfCustomers(database::Executor& db, std::string_view main_name,
                                                                 const std::vector<std::string>& cifs,
                                                                 const std::string& realised_by);

// A loan and its own dates, seen by a grouped read as t.cut0, t.cut1, ...
struct LoanCuts {
  std::string no_rekening;
  std::vector<std::string> cuts;
};

// How the core's case-blind, pad-space collation sees an account or customer
// number: the key of a grouped read's row.
std::string CollationKey(std::string_view v);
// The same written into `out`, whose memory a loop over many rows reuses.
void CollationKeyInto(std::string_view v, std::string& out);

// The transactions of many loans in one read of kretrans per 2,000 loans, so
// the time does not hang on a per-account index: `select` reads the derived
// table t (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok,
// keterangan, cut0, ...) and `tail` follows "FROM (...) t" (a WHERE and a
// GROUP BY t.no_rekening). With `in_kredit` only the loans found in kredit
// count. Every loan carries as many cuts as the first.
void EachLoanTransaction(database::Executor& db, std::string_view main_name, const std::vector<LoanCuts>& loans,
                         const std::string& select, const std::string& tail, bool in_kredit,
                         const std::function<void(const database::Row&)>& each);

// The grouped figures of `select` (its first column t.no_rekening) per loan,
// keyed by CollationKey; a loan without rows is absent. The sums stay in SQL.
std::unordered_map<std::string, database::Row> LoanFigures(database::Executor& db, std::string_view main_name,
                                                           const std::vector<LoanCuts>& loans,
                                                           const std::string& select, const std::string& where,
                                                           bool in_kredit);

// The row budget of a progress step: base + floor(done * span / max(1, total)).
int64_t Step(int64_t base, int64_t span, size_t done, size_t total);

}  // namespace tarvik::service::obox
