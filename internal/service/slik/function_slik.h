// The SLIK segment builder: turns loan rows of the segment computation into the
// regulator's segment records (D01, D02, K01, M01, F01, F06, P01, A01), buffers
// them and writes them in batches. One per process, shared by every computation;
// its state outlives a run. Four locks guard it (mu, schemaMu, cacheMu, bufMu);
// no task ever holds two of them at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/service/report/job_writes.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"
#include "pkg/utils/date.h"

namespace tarvik::service::slik {

// One loan row of the main query (or of a pass), read by column label.
using LoanRow = database::Row;

struct PreloadA01Item {
  std::string TglReg, SlikAgunanID, StAg, JnsAg, Prk, Lmb, JnsIkat, TglIkat, Pmlk, Bkt, Alm, Kab;
  double Njop = 0, Taks = 0, AgBank = 0, AgNilai = 0, AgPnl = 0;
  std::string TglNilaiLjk, PnlInd, TglPenilaian, StPari;
  double Pari = 0;
  std::string StJt, Asur, Ket, NmPmlk, AlmAg, BktMlk;
  double AgPel = 0, AgInd = 0;
  std::string TglNilaiInd, NmInd, KdKtr, AgId, KdJnsAg, IkatDet;
  double PrsPari = 0;
  std::string Dia;
};

struct KeuanganForm;

// One financial statement: the K01 values in the template's column order.
struct PreloadK01Item {
  std::string Cif;
  std::vector<database::Param> values;  // as in K01Columns(), after cif
};

struct PreloadM01Item {
  std::string NoId, JnsId, Nama, Jk, Alamat, Kel, Kec, Kab, Jab, Status, Kantor;
  double Pangsa = 0;
};

// The K01 statement columns shared by the financial-statement source and the
// K01 template (after `cif`): posisi_laporan_keuangan, aset, …, kode_kantor_cabang.
const std::vector<std::string>& K01Columns();

// Value cleaning shared by every builder.
std::string cleanCode(std::string_view s);   // drops . - / and spaces, trims
std::string sanitize(std::string_view s);    // ' and " become `, trims
std::string normVal(const database::Value& v);  // "" for null; dates YYYY-MM-DD; text trimmed
// An amount as plain decimal text without exponent or trailing zeros (1500000, 2.5).
std::string AmountText(double v);

// Fingerprints over a record held as column -> text.
std::string d01Fingerprint(const std::map<std::string, std::string>& rec);
std::string d02Fingerprint(const std::map<std::string, std::string>& rec);

class FunctionSlik {
 public:
  FunctionSlik(database::Handle db, std::string db_utama);

  void SetDB(database::Handle db);
  void SetDBName(std::string_view name);

  // One computation at a time: a new run waits until an old, stopped one is gone.
  std::unique_lock<std::mutex> LockRun() { return std::unique_lock(run_mu_); }
  // Drops whatever an earlier (stopped) run left buffered and counts this run's
  // failed batches into `writes`; EndRun stops counting.
  void BeginRun(report::JobWrites* writes);
  void EndRun();
  // Values cut to their column's length or set null (bad dates) in this run.
  int64_t Corrections() const { return corrections_.load(); }
  // Time the builders waited for the buffer lock in this run.
  int64_t BufWaitNanos() const { return buf_wait_ns_.load(); }

  void LoadPrevD01Cache(const std::string& table);
  void LoadPrevD02Cache(const std::string& table);
  Status LoadAgunanCache();
  // The financial statements of slik_keuangan, in whichever accepted column form
  // the table has (keuangan_source.h): loaded into memory, or left to be read
  // per customer. A missing table builds no K01 (logged); a table of none of the
  // forms fails, naming the table. A failed load falls back to reads per customer.
  Status LoadKeuanganCache();
  Status LoadPemilikCache();
  void ClearCaches();

  void InsertDataD01(const LoanRow& row, const std::string& prefix, const std::string& varian, bool lunas,
                     double balance, const utils::DateTime& period_end);
  void InsertDataD02(const LoanRow& row, const std::string& prefix, const utils::DateTime& period_end, double balance,
                     bool lunas);
  int InsertDataK01(const LoanRow& row, const std::string& prefix, const utils::DateTime& period_end, double balance);
  Result<int> InsertDataM01(const LoanRow& row, const std::string& prefix, const utils::DateTime& period_end,
                            double balance);
  void InsertDataF01(const LoanRow& row, const std::string& status, const std::string& prefix, bool lunas,
                     double balance, const std::string& f06_ke_f01, const utils::DateTime& period_end);
  void InsertDataF06(const LoanRow& row, const std::string& status, const std::string& prefix, bool lunas,
                     double balance, const std::string& f06_ke_f01, const utils::DateTime& period_end);
  void InsertDataP01(const LoanRow& row, const std::string& prefix, const utils::DateTime& period_end,
                     double balance);
  int InsertDataA01(const LoanRow& row, const std::string& status, const std::string& facility, bool lunas,
                    double balance, const std::string& prefix, const utils::DateTime& period_end);

  // Writes every buffer; "kendala flush batch SLIK: …" naming each failed segment.
  Status FlushAll(const std::string& prefix);

  // The quoted table a table path and template name give.
  static std::string resolveSLIKTable(std::string_view prefix, std::string_view name);

  // Inspection for tests.
  bool PrevD01Loaded() const;
  size_t PrevD01Size() const;
  bool AgunanLoaded() const;
  bool K01Loaded() const;
  bool M01Loaded() const;
  size_t Buffered(std::string_view segment) const;
  std::string DBUtama() const;

 private:
  enum Seg { D01, D02, F01, F06, P01, A01, M01, K01, kSegs };
  struct Names {
    database::Handle db;
    std::string utama;
  };
  Names names() const;
  void initSchemaMetadata();
  std::string debtorCode(bool d01, const std::string& key, const std::string& fingerprint, double balance,
                         const std::string& realisasi);
  // Appends under bufMu and flushes the segment at 1000 rows.
  void append(Seg s, const std::string& prefix, std::vector<database::Param> rec);
  void appendMany(Seg s, const std::string& prefix, std::vector<std::vector<database::Param>> recs);
  Status flushLocked(Seg s, const std::string& prefix);
  Status writeBatch(Seg s, const std::string& prefix, std::vector<std::vector<database::Param>> rows,
                    report::JobWrites* writes);
  void fixValues(Seg s, const std::string& table, std::vector<database::Param>& rec);
  void appendA01Record(const LoanRow& row, const std::string& acct, const std::string& cif, double balance,
                       const PreloadA01Item& g, const std::string& facility, const std::string& prefix, int pos);

  mutable std::shared_mutex mu_;
  database::Handle db_;
  std::string db_utama_, db_pelaporan_;
  std::map<std::string, std::string> prev_d01_, prev_d02_;
  bool prev_d01_loaded_ = false, prev_d02_loaded_ = false;

  mutable std::shared_mutex schema_mu_;
  bool schema_done_ = false;
  std::string col_rek_agunan_ = "ka.no_rekening_agunan";
  bool has_relasi_ = false;

  mutable std::shared_mutex cache_mu_;
  std::map<std::string, std::vector<PreloadA01Item>> agunan_cache_;
  std::map<std::string, PreloadK01Item> k01_cache_;
  std::map<std::string, std::vector<PreloadM01Item>> m01_cache_;
  bool agunan_loaded_ = false, k01_loaded_ = false, m01_loaded_ = false;
  // The slik_keuangan form read per customer while k01_loaded_ is unset (null:
  // none); looked up once per run, by the load or by the first read.
  const KeuanganForm* k01_per_customer_ = nullptr;
  bool k01_probed_ = false;

  mutable std::mutex buf_mu_;
  std::vector<std::vector<database::Param>> buf_[kSegs];
  std::string pref_buf_;
  report::JobWrites* writes_ = nullptr;
  // Column limits of the tables written in this run: table -> column -> max chars (0: no limit / date: -1).
  std::mutex limits_mu_;  // taken last (possibly inside bufMu); takes no other lock
  std::map<std::string, std::map<std::string, int64_t>> limits_;

  std::mutex run_mu_;
  std::atomic<int64_t> corrections_{0};
  std::atomic<int64_t> buf_wait_ns_{0};
};

}  // namespace tarvik::service::slik
