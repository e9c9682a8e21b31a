// The SLIK segment builder: turns loan rows of the segment computation into the
// regulator's segment records (D01, D02, K01, M01, F01, F06, P01, A01), buffers
// them and writes them in batches. One per process, shared by every computation;
// its state outlives a run. Four locks guard it (mu, schemaMu, cacheMu, bufMu);
// no task ever holds two of them at once.
//
// A run numbers each segment's records (their `id`, and so the order of the
// regulator's file) in the order of its source, whatever order the workers
// build them and the batches are written in: the same bank gives the same
// rows under the same ids on every run.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/service/report/insert_lanes.h"
#include "internal/service/report/job_writes.h"
#include "internal/service/slik/listed_columns.h"
#include "internal/service/slik/segment_row.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"
#include "pkg/utils/date.h"

namespace tarvik::service::slik {

// One loan row of the main query (or of a pass), read by column label.
using LoanRow = database::Row;

// The columns of kre_agunan a collateral's A01 record reads: its texts, then
// its amounts. Both collateral reads select these and find each by its name.
// clang-format off
inline constexpr std::string_view kA01Texts[] = {
    "tgl_register", "slik_agunan_id", "slik_status_agunan", "slik_kode_jenis_agunan", "slik_peringkat",
    "slik_kode_lembaga_pemeringkat", "slik_kode_jenis_pengikatan", "slik_tgl_pengikatan", "pemilik_agunan",
    "bukti_milik", "alamat_agunan", "slik_kode_kab_lokasi", "slik_tgl_penilian_ljk", "penilai_independen",
    "tgl_penilaian", "slik_status_paripasu", "slik_status_joint", "asuransi", "slik_keterangan", "slik_nama_pemilik",
    "slik_alamat_agunan", "slik_bukti_kepemilikan", "slik_tgl_penilaian_independen", "slik_nama_penilai_independen",
    "kode_kantor", "agunan_id", "kode_jenis_agunan", "ikatan_agunan_detail", "slik_diasuransikan",
};
inline constexpr std::string_view kA01Amounts[] = {
    "nilai_njop_detail", "nilai_taksasi_detail", "nilai_agunan_bank", "nilai_agunan", "nilai_agunan_penilai",
    "paripasu", "slik_nilai_agunan_pelapor", "slik_nilai_agunan_independen", "slik_persentase_paripasu",
};
// clang-format on

// One collateral as the A01 builder reads it, each value by its column's name
// (g.Text("slik_agunan_id"), g.Amount("nilai_agunan")). Its texts lie in one
// block the item owns, each kept as where it ends there: the preload holds tens
// of thousands, and views of each text took more than the texts themselves.
struct PreloadA01Item {
  using TextColumn = ListedColumn<kA01Texts>;
  using AmountColumn = ListedColumn<kA01Amounts>;
  static constexpr size_t kTexts = std::size(kA01Texts);
  std::array<double, std::size(kA01Amounts)> amounts{};
  std::unique_ptr<char[]> text;         // the characters of the texts, one after another
  std::array<uint32_t, kTexts> ends{};  // where each ends in `text`

  std::string_view Text(TextColumn c) const {
    const uint32_t from = c.k == 0 ? 0 : ends[c.k - 1];
    return {text.get() + from, ends[c.k] - from};
  }
  double Amount(AmountColumn c) const { return amounts[c.k]; }
};

// Where a collateral read's result holds the A01 columns, found once per
// statement; each row is then read by those positions.
class A01Reader {
 public:
  // Fails naming the first A01 column the result lacks.
  static Result<A01Reader> Of(const std::vector<std::string>& names);
  PreloadA01Item Read(const database::Row& r) const;

 private:
  std::array<uint32_t, std::size(kA01Texts)> texts_{};
  std::array<uint32_t, std::size(kA01Amounts)> amounts_{};
};

struct KeuanganForm;

// One financial statement: the K01 values in the template's column order.
struct PreloadK01Item {
  std::string Cif;
  std::vector<database::Param> values;  // as in K01Columns(), after cif
};

// The columns of slik_pemilik an owner's M01 record reads: its texts, then its
// share. Both owner reads select these after the owner's customer and find
// each by its name.
// clang-format off
inline constexpr std::string_view kM01Texts[] = {
    "no_identitas_pemilik", "jenis_identitas_pemilik", "nama_pemilik", "jenis_kelamin_pemilik", "alamat_pemilik",
    "kelurahan_pemilik", "kecamatan_pemilik", "kota_kab_pemilik", "kode_jabatan_pemilik", "status_pemilik",
    "kode_kantor",
};
// clang-format on
inline constexpr std::string_view kM01Amounts[] = {"pangsa_kepemilikan"};

// One owner or manager as the M01 builder reads it, each value by its column's
// name (o.Text("nama_pemilik"), o.Amount("pangsa_kepemilikan")).
struct PreloadM01Item {
  std::array<std::string, std::size(kM01Texts)> texts;
  std::array<double, std::size(kM01Amounts)> amounts{};

  const std::string& Text(ListedColumn<kM01Texts> c) const { return texts[c.k]; }
  double Amount(ListedColumn<kM01Amounts> c) const { return amounts[c.k]; }
};

// The owners' read of slik_pemilik up to FROM: the owner's customer as
// `nasabah_id` (null read as empty), then the M01 columns. The preload and the
// per-customer read append their table and condition.
const std::string& M01Select();
// Where an owner read's result holds its columns, found once per statement.
class M01Reader {
 public:
  // Fails naming the first column the result lacks.
  static Result<M01Reader> Of(const std::vector<std::string>& names);
  // The owner's customer.
  std::string Customer(const database::Row& r) const;
  PreloadM01Item Read(const database::Row& r) const;

 private:
  uint32_t customer_ = 0;
  std::array<uint32_t, std::size(kM01Texts)> texts_{};
  std::array<uint32_t, std::size(kM01Amounts)> amounts_{};
};

// The K01 statement columns shared by the financial-statement source and the
// K01 template (after `cif`): posisi_laporan_keuangan, aset, …, kode_kantor_cabang.
const std::vector<std::string>& K01Columns();

// Value cleaning shared by every builder.
std::string CleanCode(std::string_view s);  // drops . - / and spaces, trims
// CleanCode as an SQL expression over `expr`, for statements that compare the
// core's raw numbers with the numbers SLIK writes. NULL stays NULL.
std::string CleanCodeSql(std::string_view expr);
// The customer number SLIK writes for a nasabah row of alias `n`, as SQL: its
// no_cif_slik cleaned, else its nasabah_id cleaned (CustomerKey of a loan row).
std::string CustomerKeySql(std::string_view n);
// Whether that number differs from the customer's number as written
// (no_cif_slik, else nasabah_id), as SQL. Cheap byte tests pass over the
// customers whose numbers hold nothing cleaning drops before the cleaning itself
// is evaluated, so a scan of every customer costs little more than the scan.
std::string CleanedDiffersSql(std::string_view n);
std::string Sanitize(std::string_view s);       // ' and " become `, trims
std::string NormVal(const database::Value& v);  // "" for null; dates YYYY-MM-DD; text trimmed
// An amount as plain decimal text without exponent or trailing zeros (1500000, 2.5).
std::string AmountText(double v);

// Fingerprints over a record held as column -> text.
std::string D01Fingerprint(const std::map<std::string, std::string>& rec);
std::string D02Fingerprint(const std::map<std::string, std::string>& rec);
// The same over a record held as (column, text) pairs, as the builders make
// it; the last pair of a column stands.
using FieldList = std::span<const std::pair<const char*, std::string>>;
std::string D01Fingerprint(FieldList rec);
std::string D02Fingerprint(FieldList rec);

class FunctionSlik {
  enum Seg { D01, D02, F01, F06, P01, A01, M01, K01, kSegs };
  // A record is built by column name (segment_row.h).
  using Record = SegmentRow;
  struct Numbered {
    int64_t id;
    Record values;
  };
  // Records built for one source row, not yet numbered.
  struct Pending {
    int64_t rows = 1;
    std::string prefix;
    std::vector<Record> recs[kSegs];
  };

 public:
  FunctionSlik(database::Handle db, std::string db_utama);

  void SetDB(database::Handle db);
  void SetDBName(std::string_view name);

  // One computation at a time: a new run waits until an old, stopped one is gone.
  std::unique_lock<std::mutex> LockRun() { return std::unique_lock(run_mu_); }
  // Report table -> its work copy, both in the reporting database.
  using WorkTables = std::map<std::string, std::string, std::less<>>;
  // Drops whatever an earlier (stopped) run left buffered and counts this run's
  // failed batches into `writes`; EndRun stops counting. The records of a
  // table that `work` names go to its work copy.
  void BeginRun(report::JobWrites* writes, std::shared_ptr<const WorkTables> work = nullptr);
  void EndRun();
  // Numbers this run's records of each table after the highest `id` it holds
  // (template names: slik_d01 …; its work copy while the run fills one); the
  // computation calls it once it has emptied the tables. A table not named is numbered from 1. Fails with the read's
  // error.
  Status NumberAfterLast(const std::string& prefix, const std::vector<std::string>& tables);

  // The records that the builders make on this thread while a RowScope is open
  // belong to the `rows` source rows from `seq` on (each row of a run, 0, 1, 2,
  // …, in one scope, opened once); they join the buffers, and take their ids,
  // only after those of every earlier row. A row far ahead of the earliest one
  // still being built waits at its close.
  // Builders called outside a scope (the special passes) number their records
  // as they come.
  class RowScope {
   public:
    RowScope(FunctionSlik& fs, int64_t seq, int64_t rows = 1);
    ~RowScope();
    RowScope(const RowScope&) = delete;
    RowScope& operator=(const RowScope&) = delete;

   private:
    FunctionSlik& fs_;
    int64_t seq_;
    Pending pending_;
  };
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
  void InsertDataP01(const LoanRow& row, const std::string& prefix, const utils::DateTime& period_end, double balance);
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
  // A full buffer on its way to the table.
  struct Batch {
    std::string prefix;
    std::vector<Numbered> rows;
    report::JobWrites* writes;
  };
  struct SegQueue {
    std::deque<Batch> batches;
    size_t writing = 0;  // batches being written
  };
  struct Names {
    database::Handle db;
    std::string utama;
  };
  Names names() const;
  void initSchemaMetadata();
  std::string debtorCode(bool d01, const std::string& key, const std::string& fingerprint, double balance,
                         const std::string& realisasi);
  // An empty record of the segment, to be set by column name, over the values
  // of a record written earlier when one is spare.
  Record newRecord(Seg s);
  // Gives the values of written records back for newRecord.
  void spareValues(Seg s, std::vector<Numbered>& rows);
  // Appends (inside a RowScope: collects) and writes the segment at 1000 rows.
  void append(Seg s, const std::string& prefix, Record rec);
  void appendMany(Seg s, const std::string& prefix, std::vector<Record> recs);
  // Numbers a record into its buffer; a full buffer joins its segment's queue
  // and the segment is added to `full`. Under bufMu.
  void bufferLocked(Seg s, const std::string& prefix, Record rec, std::vector<Seg>& full);
  void commitRow(int64_t seq, Pending pending);
  // Writes the segment's queued batches unless another worker is at it (then
  // waits only while the queue is long). Without bufMu.
  void writeQueued(Seg s);
  Status flushLocked(Seg s, const std::string& prefix);
  Status writeBatch(Seg s, const std::string& prefix, std::vector<Numbered> rows, report::JobWrites* writes);
  void fixValues(Seg s, const std::string& table, std::vector<database::Param>& rec);
  // The quoted table the run writes a template's records of `prefix` to.
  std::string targetTable(std::string_view prefix, std::string_view name) const;
  // The preloaded collaterals, each held once however many account keys it
  // is filed under (a deque: each stays where it was put while more are read);
  // a loan's list points into `items`, in the load's order.
  struct AgunanCache {
    std::deque<PreloadA01Item> items;
    std::unordered_map<std::string, std::vector<const PreloadA01Item*>> by_account;
  };
  // The collateral of one loan: `at` in the preload when it ran (under the
  // first of the account's keys that has any; null for none), else `read` for
  // the account alone.
  struct Collateral {
    std::shared_ptr<const AgunanCache> cache;  // keeps `at` alive
    const std::vector<const PreloadA01Item*>* at = nullptr;
    std::vector<PreloadA01Item> read;
  };
  Collateral collateralOf(const LoanRow& row, const std::string& acct);
  // The core's column that names a collateral's account, and whether the
  // relation table kre_agunan_relasi exists.
  struct AgunanSchema {
    std::string col;
    bool relasi = false;
  };
  AgunanSchema agunanSchema();
  // Counts a failure that is no statement's (a read's result without a column
  // its reader needs) in the run's writes, so the run does not end "done".
  void countFailure(const Error& err);
  std::vector<PreloadA01Item> readCollateral(const std::string& R, const std::string& C, const std::string& acct);
  void appendA01Record(const LoanRow& row, const std::string& acct, const std::string& cif, double balance,
                       const PreloadA01Item& g, const std::string& facility, const std::string& prefix, int pos);

  mutable std::shared_mutex mu_;
  database::Handle db_;
  std::string db_utama_;
  std::map<std::string, std::string> prev_d01_, prev_d02_;
  bool prev_d01_loaded_ = false, prev_d02_loaded_ = false;

  mutable std::shared_mutex schema_mu_;
  bool schema_done_ = false;
  std::string col_rek_agunan_ = "ka.no_rekening_agunan";
  bool has_relasi_ = false;

  mutable std::shared_mutex cache_mu_;
  std::shared_ptr<const AgunanCache> agunan_cache_;
  std::map<std::string, PreloadK01Item> k01_cache_;
  std::map<std::string, std::vector<PreloadM01Item>> m01_cache_;
  bool agunan_loaded_ = false, k01_loaded_ = false, m01_loaded_ = false;
  // The slik_keuangan form read per customer while k01_loaded_ is unset (null:
  // none); looked up once per run, by the load or by the first read.
  const KeuanganForm* k01_per_customer_ = nullptr;
  bool k01_probed_ = false;

  mutable std::mutex buf_mu_;
  std::vector<Numbered> buf_[kSegs];
  std::string pref_buf_;
  report::JobWrites* writes_ = nullptr;
  int64_t next_id_[kSegs] = {1, 1, 1, 1, 1, 1, 1, 1};  // the id the segment's next record takes
  int64_t next_row_ = 0;                               // the source row whose records join next
  std::map<int64_t, Pending> waiting_;                 // later rows, built already
  std::condition_variable row_turn_;                   // with bufMu: a row's records joined
  // The batches of a segment are written one after the other in the order they
  // were cut, so a record written twice (the same key) ends as the later one
  // left it on every run; different segments are written side by side.
  std::mutex queue_mu_;  // taken last (possibly inside bufMu); takes no other lock
  std::condition_variable queue_cv_;
  SegQueue queues_[kSegs];
  // Column limits of the tables written in this run: table -> by the definition's column, max chars (0: no
  // limit / date: -1 / not in the table: -2).
  std::mutex limits_mu_;  // taken last (possibly inside bufMu); takes no other lock
  std::map<std::string, std::vector<int64_t>> limits_;

  // This thread's open RowScope and the builder it collects for.
  static thread_local Pending* collecting_;
  static thread_local const FunctionSlik* collecting_for_;

  // The values of written records, kept for the segment's next records: fresh
  // ones for every record were much of the builders' time in the allocator and
  // in faulting in memory the allocator had just handed back to the system.
  struct SpareValues {
    std::mutex mu;  // taken last; takes no other lock
    std::vector<std::vector<database::Param>> values;
  };
  SpareValues spare_[kSegs];
  std::mutex lanes_mu_;  // taken last; takes no other lock
  // The run's writer connections, each keeping the segments' inserts prepared,
  // so the server parses no batch's values; the handle outlives its lanes.
  struct WriteLanes {
    explicit WriteLanes(database::Handle h) : db(std::move(h)), lanes(*db, kWriteLanes) {}
    // A segment's batches go one at a time: a lane per segment.
    static constexpr size_t kWriteLanes = kSegs;
    database::Handle db;
    report::InsertLanes lanes;
  };
  std::shared_ptr<WriteLanes> write_lanes_;  // under lanes_mu_
  std::shared_ptr<WriteLanes> writeLanes(const database::Handle& db);

  std::mutex run_mu_;
  mutable std::mutex work_mu_;  // taken last; takes no other lock
  std::shared_ptr<const WorkTables> work_;
  std::atomic<int64_t> corrections_{0};
  std::atomic<int64_t> buf_wait_ns_{0};
};

}  // namespace tarvik::service::slik
