// Form 06 (loans) and Form 06.1 (their collateral) of the monthly report, one
// task per office and loan product. The tasks of a run share one Form06Cache of
// journal summaries; each task writes only its own loans' rows. Every write goes
// through the task's JobWrites: a failed batch, audit entry or main query fails
// the task, which fails the run ("error" with the count), never "done".
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/service/audit_service.h"
#include "internal/service/lapbul/form06_cache.h"
#include "internal/service/lapbul/worker_helper.h"
#include "internal/service/report/db_context.h"
#include "internal/service/report/insert_lanes.h"
#include "internal/service/report/table_access.h"
#include "internal/service/report/job_runner.h"
#include "internal/service/report/period.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service {
class SysParamService;
}

namespace tarvik::service::lapbul {

class WorkerService;

// Registers Forms "06", "061" and "06_1" as parallel forms with one cache, which
// the runner resets around their runs.
void RegisterForm06Workers(WorkerService& ws);

// The settings one Form 06 task reads (system parameters, read once per task).
struct Form06Settings {
  bool zelvana = false;                // SYS_KODE_VARIAN_PQA is exactly "BPR_ZELVANA_MAKMUR"
  bool flagLunas = false;              // APP_MEMBACA_KOLOM_FLAG_LUNAS
  bool norekSlik = false;              // APP_SETTING_NO_REKENING_MENGACU_SLIK
  bool cifSlik = false;                // APP_SETTING_ID_PIHAK_LAWAN_DARI_NO_CIF_SLIK
  bool sifat6Jadi03 = false;           // APP_SETTING_BI_SIFAT_6_MENJADI_03
  bool kelompokDariGroup3 = false;     // APP_SETTING_KODE_KELOMPOK_DARI_KODE_GROUP3
  bool kelompok9999 = false;           // APP_SETTING_KODE_KELOMPOK_9999_SESUAI_DATA_MASTER
  bool bungaMasterTidak = false;       // APP_SUKU_BUNGA_KREDIT_SESUAI_DATA_MASTER is "TIDAK"
  bool bungaDariEir = false;           // APP_FORM_06_SUKU_BUNGA_KREDIT_DARI_EIR
  bool sektorDariSlik = false;         // APP_SEKTOR_EKONOMI_DARI_FIELD_SLIK
  std::string produkSektorNasabah;     // APP_PRODUK_KRE_SEKTOR_EKONOMI_MENGACU_KE_NASABAH
  bool restrukTglRealisasi = false;    // APP_SETTING_REK_RESTRUK_TGL_MULAI_TGL_REALISASI
  bool kategoriDariGolKredit = false;  // APP_KATEGORI_USAHA_DARI_GOL_KREDIT
  bool lokasiDariSlik = false;         // APP_LOKASI_PENGGUNAAN_DARI_FIELD_SLIK
  bool penggunaanPelengkap = false;    // LBI_SETTING_JENIS_PENGGUNAAN_DARI_DATA_PELENGKAP
  bool topUpTidakRestruk = false;      // KRE_SETTING_SLIK_TOP_UP_TIDAK_MASUK_RESTRUK
  bool manipulasi = false;             // LBI_MANIPULASI_JENIS_PENGGUNAAN_DAN_SEKTOR_EKONOMI
  bool golDebiturNasabah = false;      // LBI_SETTING_GOL_DEBITUR_DARI_NASABAH (trimmed)
  std::string varianPqa;               // LBI_VARIAN_PQA
  bool reFolder = false;               // LBI_METODE_PERHITUNGAN is "RE Folder"
};
// Without a parameter service every setting is off and every text empty.
Form06Settings ReadForm06Settings(SysParamService* params);

// The labels of the loan query that the value rules read.
enum LoanField : int {
  kNoCifSlik,
  kNasabahId,
  kNoRekening,
  kNoRekeningSlik,
  kNoId,
  kJenisDebiturRaw,
  kNoIdPemegangUsaha,
  kKodeKelompokKredit,
  kKodeGroup3,
  kJmlPinjaman,
  kTglJatuhTempo,
  kTypeKredit,
  kKodeProduk,
  kTglRealisasi,
  kSukuBungaPerTahun,
  kEir,
  kTypeKolek,
  kSukuBungaCara,
  kReschedulling,
  kKolek,
  kBiSifat,
  kBiJenisPenggunaan,
  kSlikKodeJenisPenggunaan,
  kKodeKeterkaitan,
  kKodeSumberPelunasan,
  kPeriodePembayaran,
  kPeriodeBayarBunga,
  kGolKredit,
  kKodeJenisUsaha,
  kSlikKodeKabPenggunaan,
  kKotaKab,
  kSlikKodeSektorEkonomi,
  kKodeSlik,
  kSlikKodeBidangUsaha,
  kBiGolPenjamin,
  kPersenPenjamin,
  kBiGolDebitur,
  kSandiBankDebitur,
  kGolDebiturNasabah,
  kSaldoNomin,
  kNilaiCkpn,
  kTunggakanPokok,
  kTunggakanBunga,
  kTglMulaiMacet,
  kHariPokok,
  kHariBunga,
  kSaldoBank,
  kLoanFieldCount
};
// The query label of each field, in enum order.
const std::array<const char*, kLoanFieldCount>& LoanFieldLabels();

// One loan of the query: every label as text (NULL and absent labels empty).
struct LoanRow {
  std::array<std::string, kLoanFieldCount> f;
  bool hasSaldoBank = false;  // the source selected saldo_bank (month-end snapshot)
  const std::string& operator[](LoanField i) const { return f[i]; }
  std::string& operator[](LoanField i) { return f[i]; }
};

// One loan as read: every field's text one after the other, then its account's
// sort weights; a third of a LoanRow's memory, so a large office's loans are
// held in less memory taken fresh from the system.
struct PackedLoan {
  std::string text;
  std::array<uint32_t, kLoanFieldCount + 2> at{};  // where each field starts; the weights last
  bool hasSaldoBank = false;

  std::string_view Weights() const {
    return std::string_view(text).substr(at[kLoanFieldCount], at[kLoanFieldCount + 1] - at[kLoanFieldCount]);
  }
  // The loan into `row`, whose strings keep their blocks from one loan to the next.
  void Unpack(LoanRow& row) const;
};

// The lookups of the task's office.
struct Form06Lookups {
  Shared<AccrualMap> accrual;
  Shared<RestrukMap> restruk;
  Shared<PyadMap> pyad;
  Shared<KretransMap> kretrans;
  Shared<KelompokMap> kelompok;
  Shared<CkpnDetailMap> ckpn;
};

// What the value rules know besides the loan.
struct Form06RowContext {
  const Form06Settings* settings = nullptr;
  const Form06Lookups* lookups = nullptr;
  report::Period period;  // the report's month; E is its last day
  std::string prefix, office;
  bool hasNoIdPemegangUsaha = false;  // column probes
  bool hasKodeKelompokKredit = false;
  // The contract end date kept from the previous computation, by core account.
  std::function<std::pair<std::string, bool>(const std::string& account)> tanggalAkadAkhir;
};

// The 61 columns of the Form 06 insert, in order.
const std::vector<std::string>& Form06Columns();

// One computed row: the 61 values in column order and the audit entries of the
// usage and sector correction (to be written by the caller).
struct Form06Computed {
  std::vector<database::Param> values;
  std::vector<AuditAdjustmentEntry> audits;
};
Form06Computed HitungRow06(const LoanRow& row, const Form06RowContext& ctx);

// The collateral rules of Form 06.1.
struct Form061Settings {
  bool agunanIdSlik = false;       // APP_SETTING_AGUNAN_ID_SAMA_DENGAN_SLIK
  bool ikatanZTidak = false;       // LBI_IKATAN_AGUNAN_Z is "Tidak Dilaporkan"
  bool alamatDariSlik = false;     // APP_ALAMAT_AGUNAN_DARI_FIELD_SLIK
  bool manipulasiNilai = false;    // LBI_MANIPULASI_NILAI_AGUNAN
  bool penilaiDataMaster = false;  // APP_SETTING_NILAI_AGUNAN_PENILAI_DATA_MASTER
};

// One Form 06 loan as Form 06.1 reads it.
struct KreItem {
  std::string noRek;        // core account
  std::string norekLapbul;  // account as Form 06 reports it
  double bakiDebet = 0;
  std::string kolek;
  std::string tglMulaiMacet;
};

struct Form061RowContext {
  const Form061Settings* settings = nullptr;
  const PersenAgunanMap* persen = nullptr;
  report::Period period;  // the report's month
  std::string prefix, office;
};

// The 13 columns of the Form 06.1 insert, in order.
const std::vector<std::string>& Form061Columns();

// The row of one pledge, or no values when the pledge is left out.
Form06Computed HitungRow061(const KreItem& loan, const AgunanRow& agunan, const Form061RowContext& ctx);

// The tasks, as the runner calls them for one office and product. Each numbers
// its rows in its turn, so that ids follow the run's offices and products in
// order and, within them, the accounts in key order.
Status HitungForm06PerKantorProduk(WorkerService& ws, Form06Cache& cache, report::Job& job,
                                   const report::DbContext& ctx, const report::Period& period,
                                   const std::string& prefix, const std::string& office, const std::string& product,
                                   report::TaskTurn& turn);
Status HitungForm061PerKantorProduk(WorkerService& ws, Form06Cache& cache, report::Job& job,
                                    const report::DbContext& ctx, const report::Period& period,
                                    const std::string& prefix, const std::string& office, const std::string& product,
                                    report::TaskTurn& turn);

// Whether an eight-digit date names a real calendar day.
bool ValidYmd(const std::string& d);
// The same day a year later (29 February gives 1 March); nullopt when d is no date.
std::optional<std::string> PlusOneYear(const std::string& d);

// The loans of one office and product at the month end (tanggal YYYY-MM-DD):
// the second generation's daily history (one row per account), else the
// month-end snapshot table; in account order as the source's collation sorts.
// The statement's error, also one that ends the rows early. A deque: a large
// office's rows are never moved to a grown block while they are read.
// `loan_key` is LoanKey06 of the same source.
Result<std::deque<PackedLoan>> GetKreditRows06(database::Executor& db, const std::string& main, bool gen2,
                                               const report::TableRef& snapshot, const std::string& loan_key,
                                               bool flagLunas, const std::string& office, const std::string& product,
                                               const std::string& tanggal, bool hasPemegangUsaha,
                                               bool hasKelompokKredit);
// How the loan query compares the source's account with the core loans' key
// (the source may lie in a database of another collation): asked once per run,
// as the catalogue answers it, so the run's tasks do not each ask at once.
std::string LoanKey06(database::Executor& db, const std::string& main, bool gen2, const report::TableRef& snapshot);
// One insert of the rows (61 or 13 values each) into the qualified target,
// with the ids from `next` on (`next` then follows the last); the rows are
// consumed. An empty list runs nothing. Both forms send them in binary on a
// lane, which keeps its insert prepared for the run.
Status FlushBatchForm06(report::InsertLanes& lanes, const std::string& target,
                        std::vector<std::vector<database::Param>>& rows, int64_t& next);
Status FlushBatchForm061(report::InsertLanes& lanes, const std::string& target,
                         std::vector<std::vector<database::Param>>& rows, int64_t& next);
// `layout` is the form's table (lbi_2018_06): a missing date is written NULL (DateColumns).
Status FlushBatchOnLanes(report::InsertLanes& lanes, std::string_view layout, const std::string& target,
                         const std::vector<std::string>& columns, std::vector<std::vector<database::Param>>& rows,
                         int64_t& next);

// Where one office-and-product task of Forms 06 and 06.1 starts: a connection,
// and the form's table in the report by name (for its widths) and as the run's
// work copy, which keeps the report's rows apart until the form ends "done".
struct DetailTaskStart {
  database::Handle conn;
  std::string table;   // <prefix>_<form table>
  std::string target;  // the work copy, qualified
};
Result<DetailTaskStart> StartDetailTask(const report::DbContext& ctx, const std::string& prefix,
                                        const std::string& form_table);

// Texts cut to the character widths of the target's text columns (0: no limit),
// on character boundaries. Widths unreadable: no limits.
std::vector<size_t> TextColumnWidths(database::Executor& db, const std::string& schema, const std::string& table,
                                     const std::vector<std::string>& columns);
void FitTexts(std::vector<database::Param>& values, size_t first, const std::vector<size_t>& widths);
std::string CutToChars(std::string_view s, size_t max_chars);

}  // namespace tarvik::service::lapbul
