// What the credit forms write of a debtor: the branch code, the collateral,
// the debtor group, the interest method, the debtor's texts and row, and the
// per-customer counts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/service/obox/form_row.h"
#include "internal/service/report/job_writes.h"
#include "pkg/database/database.h"

namespace tarvik::service::obox {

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

}  // namespace tarvik::service::obox
