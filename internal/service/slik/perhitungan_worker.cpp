#include "internal/service/slik/perhitungan_worker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "internal/service/report/job_writes.h"
#include "internal/service/report/table_access.h"
#include "internal/service/report/table_index.h"
#include "internal/service/report/work_copy.h"
#include "internal/service/slik/function_slik.h"
#include "internal/service/slik/lunas_dates.h"
#include "internal/service/slik/segment_common.h"
#include "internal/service/slik/slik_tables.h"
#include "internal/service/slik/update_data_worker.h"
#include "internal/service/slik/worker_service.h"
#include "internal/service/sys_param_service.h"
#include "pkg/utils/calendar.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/text/text.h"
#include "pkg/utils/date.h"
#include "pkg/utils/value.h"
#include "pkg/database/column_probe.h"
#include "pkg/database/table_names.h"
#include "pkg/database/watched_threads.h"
#include "pkg/osx/os.h"

namespace tarvik::service::slik {

struct RunDates {
  utils::DateTime D;
};

namespace {

// Loans go to the workers in runs of consecutive rows, so a worker takes the
// queue's and the builder's locks once per run instead of once per loan.
constexpr size_t kTaskRows = 16;
constexpr size_t kQueueTasks = 1000 / kTaskRows;

bool IsYa(const std::string& v) { return text::ToUpper(std::string(utils::TrimSpace(v))) == "YA"; }

// A loan row on its way to a worker, and whether it makes its customer's
// debtor records (decided in the source's order, so the same loan of a
// customer makes them on every run).
struct LoanIn {
  bool debtor = false;
  std::vector<database::Value> vals;
};
// Consecutive loan rows, the first at `seq` in the source.
struct LoanTask {
  int64_t seq = 0;
  std::vector<LoanIn> rows;
};

// The values of loan rows the workers are done with, for the reader's next
// rows: copied over them, their vectors and texts are reused instead of
// allocated by the reader and freed by a worker for every loan.
class SpareLoans {
 public:
  void Give(std::vector<LoanIn>& rows) {
    std::lock_guard lock(mu_);
    for (auto& r : rows)
      if (spare_.size() < kKept) spare_.push_back(std::move(r.vals));
  }
  // The values for a row, a spare's when there is one.
  std::vector<database::Value> Take() {
    std::lock_guard lock(mu_);
    if (spare_.empty()) return {};
    auto v = std::move(spare_.back());
    spare_.pop_back();
    return v;
  }

 private:
  // About the loans on their way: the queue's and one run per worker.
  static constexpr size_t kKept = 2 * kQueueTasks * kTaskRows;
  std::mutex mu_;
  std::vector<std::vector<database::Value>> spare_;
};

// A bounded queue of loan rows; Push waits while it is full.
class RowQueue {
 public:
  bool Push(LoanTask v, const report::Job& job) {
    std::unique_lock lock(mu_);
    not_full_.wait(lock, [&] { return q_.size() < kQueueTasks || closed_ || job.Cancelled(); });
    if (closed_ || job.Cancelled()) return false;
    q_.push_back(std::move(v));
    not_empty_.notify_one();
    return true;
  }
  bool Pop(LoanTask& out) {
    std::unique_lock lock(mu_);
    not_empty_.wait(lock, [&] { return !q_.empty() || closed_; });
    if (q_.empty()) return false;
    out = std::move(q_.front());
    q_.pop_front();
    not_full_.notify_one();
    return true;
  }
  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    not_empty_.notify_all();
    not_full_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable not_full_, not_empty_;
  std::deque<LoanTask> q_;
  bool closed_ = false;
};

const char* kBlockA =
    "k.no_rekening, k.no_rekening_slik, k.no_spk, k.tgl_realisasi, k.tgl_jatuh_tempo, k.jml_pinjaman, "
    "k.suku_bunga_per_tahun, k.slik_kode_program_pemerintah, k.take_over_dari, k.sebab_macet, "
    "k.cara_restrukturisasi, k.kondisi, k.slik_keterangan, n.nasabah_id, n.no_cif_slik, n.nama_nasabah, "
    "n.nama_nasabah_sesuai_identitas, n.alamat, n.tempatlahir, n.tgllahir, n.nama_ibu_kandung, k.jenis_fasilitas, "
    "n.slik_jenis_id AS jenis_id, n.no_id, n.nama_nasabah_sid, n.status_gelar, n.jenis_kelamin, n.slik_npwp, "
    "n.desa, n.kecamatan, n.propinsi, n.kota_kab, n.slik_kode_kota_kab, n.kodepos, n.slik_telpon AS telpon, n.hp, "
    "n.email, n.slik_kode_negara, n.slik_kode_pekerjaan, n.tempat_bekerja, n.slik_kode_bidang_usaha, "
    "n.alamat_kantor, n.penghasilan_utama, n.slik_kode_sumber_penghasilan, n.no_id_pasangan, "
    "n.slik_kode_hubungan_ljk, n.slik_kode_gol_debitur, n.status_marital, n.nama_suami_atau_istri, "
    "n.tgl_lahir_suami_atau_istri, n.pisah_harta, n.langgar_bmpk, n.lampaui_bmpk, n.kode_kantor AS "
    "kode_kantor_nasabah, n.jenis_debitur, n.tgl_register, n.slik_kode_status_perkawinan, n.slik_kode_status_gelar, "
    "n.jumlah_tanggungan, k.slik_kode_sifat_kredit, k.slik_kode_jenis_kredit, k.slik_kode_akad_pembiayaan, "
    "k.slik_kode_kategori_debitur, k.slik_kode_jenis_penggunaan, k.slik_kode_orientasi_penggunaan, "
    "k.slik_kode_sektor_ekonomi, k.slik_kode_kab_penggunaan, k.slik_kode_valuta, k.slik_kode_sebab_macet, "
    "k.slik_kode_cara_restrukturisasi, k.slik_kode_kondisi, k.penjamin, k.alamat_penjamin, k.identitas_penjamin, "
    "k.nama_lengkap_penjamin, k.slik_kode_identitas_penjamin, k.slik_persentasi_penjamin, "
    "k.slik_keterangan_penjamin, k.slik_kode_gol_penjamin, k.kode_kantor AS kode_kantor_kredit, "
    "n.slik_kode_badan_usaha, n.tempat_badan_usaha";

// The period's last day, 00:00 local as the core's date columns are read.
utils::DateTime ReportDate(const report::Period& period) {
  return utils::LocalDateTime(period.year, period.month, period.day);
}

// Where the arrears are in the loan statement's rows.
struct ArrearsColumns {
  std::optional<size_t> pokok, bunga, lama;
  explicit ArrearsColumns(const database::Columns& c)
      : pokok(c.Find("tunggakan_pokok")), bunga(c.Find("tunggakan_bunga")), lama(c.Find("lama_tunggakan")) {}
};

// The days in arrears count only while principal or interest is in arrears.
LoanRow WithArrearsDays(const std::shared_ptr<const database::Columns>& cols, const ArrearsColumns& at,
                        std::vector<database::Value> vals) {
  auto num = [&](const std::optional<size_t>& i) { return i ? utils::ToFloat64(vals[*i]) : 0.0; };
  int64_t lama = (num(at.pokok) != 0 || num(at.bunga) != 0) ? static_cast<int64_t>(num(at.lama)) : 0;
  vals[at.lama.value_or(0)] = database::Value::Int(lama);
  return LoanRow(cols, std::move(vals));
}

const char* kBlockC =
    "n.go_public, n.rating_debitur, n.slik_kode_lembaga_pemeringkat, n.tanggal_pemeringkat, n.nama_group_debitur, "
    "t.kolektibilitas, t.baki_debet, t.tunggakan_pokok, t.tunggakan_bunga, t.lama_tunggakan, t.ft_pokok, "
    "t.ft_bunga, t.ft_jt, k.tanggal_kondisi, t.plafond, k.type_kredit, k.debius, t.tgl_mulai_macet, "
    "k.slik_kode_jenis_suku_bunga";

}  // namespace

PerhitunganWorker::PerhitunganWorker(const report::DbContext& ctx, report::Period period, std::string prefix,
                                     std::string hitung_debius, std::shared_ptr<tarvik::slik::SysParamGetter> sys_param,
                                     std::shared_ptr<AuditService> audit, FunctionSlik& fs, report::Job& job)
    : db_(ctx.db),
      db_pelaporan_(ctx.pelaporan_name),
      db_utama_(ctx.main_name),
      period_(std::move(period)),
      prefix_(std::move(prefix)),
      hitung_debius_(std::move(hitung_debius)),
      sys_param_(std::move(sys_param)),
      audit_(std::move(audit)),
      fs_(fs),
      job_(job) {}

void PerhitunganWorker::SetLunasDates(const std::string& mulai, const std::string& selesai) {
  tgl_mulai_ = std::string(utils::TrimSpace(mulai));
  tgl_selesai_ = std::string(utils::TrimSpace(selesai));
}

std::string PerhitunganWorker::param(const std::string& key) {
  return sys_param_ ? sys_param_->Get(key) : std::string();
}

void PerhitunganWorker::progress(int pct, const std::string& msg) {
  job_.Update("PerhitunganSlik", "processing", pct, msg);
}

const char* PerhitunganWorker::BlockA() { return kBlockA; }
const char* PerhitunganWorker::BlockC() { return kBlockC; }

std::string PerhitunganWorker::DeedBlock(int deed) {
  std::string b;
  if (deed == 1) {
    b = "n.no_akta_pendirian_awal, n.tgl_akta_pendirian_awal, n.no_akta_pendirian_akhir, n.tgl_akta_pendirian_akhir";
  } else if (deed == 2) {
    // The other spelling under the first's names, the ones the builders read.
    b = "n.no_akte_awal AS no_akta_pendirian_awal, n.tgl_akte_awal AS tgl_akta_pendirian_awal, n.no_akte_akhir AS "
        "no_akta_pendirian_akhir, n.tgl_akte_akhir AS tgl_akta_pendirian_akhir";
  } else {
    b = "'' AS no_akta_pendirian_awal, NULL AS tgl_akta_pendirian_awal, '' AS no_akta_pendirian_akhir, NULL AS "
        "tgl_akta_pendirian_akhir";
  }
  return b;
}

std::string PerhitunganWorker::buildMainSQL(const std::string& work_table, const std::string& utama, int deed,
                                            const std::string& work_key, bool loans_first) {
  const std::string b = DeedBlock(deed);
  const std::string kredit = database::Qualified(utama, "kredit"), nasabah = database::Qualified(utama, "nasabah");
  // The nominative table was filled just before: its statistics may still count
  // the empty table, and a plan made on them scans it again for every block of
  // loans. Its order is stated: it leads where the accounts are compared
  // converted, and is read by its key where the loans lead.
  if (!loans_first)
    // The account breaks the tie: without it a customer's loans come in
    // whatever order the plan reads them, and so do their rows' ids.
    return std::string("SELECT STRAIGHT_JOIN ") + kBlockA + ", " + b + ", " + kBlockC + " FROM " + work_table +
           " t JOIN " + kredit + " k ON k.no_rekening = " + work_key + " JOIN " + nasabah +
           " n ON n.nasabah_id = k.nasabah_id ORDER BY n.nasabah_id, k.no_rekening";
  // The same order taken from the loans alone (their customer index, or a sort
  // of the loans), each row then joined by key. Ordered on a joined table, the
  // server copies every whole row into a temporary table on disk and sorts it
  // before sending the first.
  return std::string("SELECT STRAIGHT_JOIN ") + kBlockA + ", " + b + ", " + kBlockC + " FROM " + kredit + " k JOIN " +
         nasabah + " n ON n.nasabah_id = k.nasabah_id JOIN " + work_table + " t " + kNomiByKey +
         " ON k.no_rekening = " + work_key + " WHERE k.nasabah_id IS NOT NULL ORDER BY k.nasabah_id, k.no_rekening";
}

void PerhitunganWorker::EnsureSlikIndexes(database::Executor& db, const std::string& utama) {
  // clang-format off
  static const std::vector<std::pair<const char*, std::vector<report::WantedIndex>>> idx = {
      {"kre_agunan", {{"idx_ovra_agunan_rek", {"no_rekening_agunan"}},
                      {"idx_ovra_agunan_rek_alt", {"no_rekening"}},
                      {"idx_ovra_agunan_id", {"agunan_id"}}}},
      {"kre_agunan_relasi", {{"idx_ovra_relasi_rek", {"no_rekening"}}, {"idx_ovra_relasi_id", {"agunan_id"}}}},
      {"slik_keuangan", {{"idx_ovra_keu_nasabah", {"nasabah_id"}}}},
      {"slik_pemilik", {{"idx_ovra_pemilik_nasabah", {"nasabah_id"}}}},
      {"kredit", {{"idx_ovra_kre_nasabah", {"nasabah_id"}}}},
      {"kretrans", {{"idx_ovra_trans_rek_kode", {"no_rekening", "my_kode_trans"}}}},
  };
  // clang-format on
  // A bank may deny this user ALTER on its core tables: the computation runs on
  // without the index.
  for (const auto& [table, wanted] : idx)
    (void)report::EnsureIndexes(db, {utama, table}, wanted, "SLIK", "perhitungan SLIK");
}

Status PerhitunganWorker::Run() {
  if (!db_) return Fail("koneksi database utama belum aktif");
  // One computation at a time on the shared builder: a stopped run still
  // finishing its rows is waited for.
  auto run_lock = fs_.LockRun();
  if (job_.Cancelled()) return Fail("dihentikan");
  fs_.SetDB(db_);
  fs_.SetDBName(db_utama_);
  // The run fills work copies of the segment tables; the report keeps its
  // previous rows (grid edits included) until the run ends "done".
  report::WorkCopies copies(db_, db_pelaporan_);
  Status st = copies.Finish(job_, run(copies));
  if (st && !job_.Cancelled())
    if (int64_t fixed = fs_.Corrections(); fixed > 0)
      job_.Update("done", 100,
                  fmt::Sprintf("✅ %s selesai. %d nilai dipotong atau dikosongkan agar muat di kolomnya; "
                               "rinciannya di Log Sistem (baris ✂️ [SLIK]).",
                               StepLabel(job_.Code()), fixed));
  return st;
}

Status PerhitunganWorker::prepareWorkCopies(report::WorkCopies& copies, const std::vector<const char*>& targets,
                                            bool lunas, const utils::DateTime& D) {
  std::vector<database::Param> refilled;
  for (const char* t : targets) {
    refilled.emplace_back(std::string(t));
    auto work = copies.Add(prefix_ + "_" + t);
    if (!work) return Fail(fmt::Errorf("gagal menyiapkan tabel kerja %s: %w", prefix_ + "_" + t, work.error()));
  }
  // Which tables carry branch codes goes in place with them: the refilled ones
  // lose their mark then, and keep it while the previous rows stay.
  if (auto st = UpdateDataWorker::EnsureKodeKantorMarks(*db_, db_pelaporan_, prefix_); !st) return st;
  const std::string marks = UpdateDataWorker::KodeKantorMarksTable(prefix_);
  auto marks_work = copies.Add(marks);
  if (!marks_work) return Fail(marks_work.error());
  if (auto r = db_->ExecV("INSERT INTO " + *marks_work + " SELECT * FROM " + database::Qualified(db_pelaporan_, marks) +
                              " WHERE tabel NOT IN " + InList(refilled.size()),
                          refilled);
      !r)
    return Fail(r.error());
  // A monthly run forgets this month's debtor history when it is put in place.
  // The history table comes with the update job; absent until it runs.
  const std::string history = prefix_ + "_slik_history_debitur";
  if (lunas || !tableExists(db_pelaporan_, history)) return {};
  auto history_work = copies.Add(history);
  if (!history_work) return Fail(history_work.error());
  if (auto r = db_->Exec("INSERT INTO " + *history_work + " SELECT * FROM " +
                             database::Qualified(db_pelaporan_, history) + " WHERE NOT (bulan_data <=> ?)",
                         fmt::Sprintf("%04d%02d", D.year, D.month));
      !r)
    return Fail(r.error());
  return {};
}

Status PerhitunganWorker::run(report::WorkCopies& copies) {
  const RunDates dates{ReportDate(period_)};
  const std::string P = db_pelaporan_ + "." + prefix_ + "_";

  progress(5, "⏳ Memproses segmen M01 dan membersihkan data...");
  const bool m01 = IsYa(param("SLIK_INSERT_M01"));
  if (tgl_mulai_.empty() || tgl_selesai_.empty()) {
    auto d = ResolveLunasDates(*db_, db_utama_, db_pelaporan_, prefix_);
    tgl_mulai_ = d.mulai;
    tgl_selesai_ = d.selesai;
  }
  const bool lunas = (!tgl_mulai_.empty() && !tgl_selesai_.empty()) || prefix_.find("_LUNAS") != std::string::npos;

  progress(10, "⏳ Menyiapkan tabel kerja SLIK...");
  std::vector<const char*> targets = {"slik_d01", "slik_f01", "slik_f06", "slik_p01",
                                      "slik_a01", "slik_d02", "slik_k01"};
  // A paid-off report replaces its owners' segment whatever the setting.
  if (m01 || lunas) targets.push_back("slik_m01");

  progress(12, "⏳ Memeriksa indeks tabel SLIK...");
  EnsureSlikIndexes(*db_, db_utama_);

  // The caches read the core and last month's report, none of the tables the
  // run fills: they load while the work copies are made and the loan statement
  // gets under way (the server sorts the loans meanwhile); the builders start
  // once they are in.
  progress(15, fmt::Sprintf("⏳ Memuat cache fingerprint D01/D02 dari %s...", utils::PreviousPeriod(period_.text)));
  progress(18, "⏳ Memuat data agunan, keuangan dan pemilik...");
  // Emptied only after the loads have ended, so no run finds another's.
  struct Clear {
    FunctionSlik& fs;
    ~Clear() { fs.ClearCaches(); }
  } clear_caches{fs_};
  Status loaded;
  database::WatchedThreads loader;
  loader.Add([this, &loaded, m01] { loaded = muatCache(m01); });
  struct Loader {
    database::WatchedThreads& t;
    Status& loaded;
    Status Wait() {
      t.Join();
      return loaded;
    }
    ~Loader() { (void)Wait(); }
  } caches{loader, loaded};
  const std::function<Status()> wait_caches = [&caches] { return caches.Wait(); };

  if (auto st = prepareWorkCopies(copies, targets, lunas, dates.D); !st) return st;
  work_ = copies.RunContext(report::DbContext{db_, db_utama_, db_pelaporan_, nullptr}).work;

  report::JobWrites writes;
  writes_ = &writes;
  fs_.BeginRun(&writes, work_);
  struct End {
    FunctionSlik& fs;
    ~End() {
      fs.ClearCaches();
      fs.EndRun();
    }
  } end{fs_};
  if (auto st = fs_.NumberAfterLast(P, {targets.begin(), targets.end()}); !st) return Fail(st.error());

  const std::string f06 = param("SYS_SLIK_F06_INSERT_KE_F01");
  const std::string varian = param("SYS_KODE_VARIAN_PQA");
  const int deed = bentukAkta();

  if (lunas) {
    if (auto st = caches.Wait(); !st) return st;
    progress(30, fmt::Sprintf("⏳ Memproses Perhitungan Lunas (%s sd %s)...", tgl_mulai_, tgl_selesai_));
    if (job_.Cancelled()) return Fail("dihentikan");
    processLunasSaja(P, dates.D, tgl_mulai_, tgl_selesai_, m01, varian, f06, deed);
    if (auto st = fs_.FlushAll(P); !st) return Fail(fmt::Errorf("gagal menyimpan data ke tabel SLIK: %w", st.error()));
    progress(90, "⏳ Merampungkan data kredit lunas...");
    if (auto st = writes.Result(); !st) return st;
    // Corrected in the work copies, so a failed correction leaves the previous report too.
    UpdateDataWorker update(report::DbContext{db_, db_utama_, db_pelaporan_, nullptr}, period_, prefix_, sys_param_,
                            audit_, job_);
    update.SetWorkTables(work_);
    return update.Run();
  }
  if (auto st = runMonthly(P, dates, varian, f06, m01, deed, wait_caches); !st) return st;
  return writes.Result();
}

Status PerhitunganWorker::muatCache(bool m01) {
  const std::string prev = utils::PreviousPeriod(period_.text);
  auto seg_table = [&](const std::string& prefix, const char* name) {
    return database::Qualified(db_pelaporan_, prefix + "_" + name);
  };
  // The loads read different tables: each on a connection of its own, side by
  // side, their statements the job's as on this thread.
  database::WatchedThreads loads;
  auto load = [&loads](std::function<void()> fn) { loads.Add(std::move(fn)); };
  // Without last month's report every debtor is new ('C').
  load([&] {
    database::ExpectFailures previous_may_be_missing;
    fs_.LoadPrevD01Cache(seg_table(prev + "_0", "slik_d01"));
  });
  load([&] {
    database::ExpectFailures previous_may_be_missing;
    fs_.LoadPrevD02Cache(seg_table(prev + "_0", "slik_d02"));
  });
  load([&] {
    if (auto st = fs_.LoadAgunanCache(); !st) logger::Printf("⚠️ [SLIK] LoadAgunanCache: %v", st.error());
  });
  Status keuangan;
  load([&] {
    database::ExpectFailures falls_back_per_customer;  // a failed load falls back to reads per customer
    if (auto st = fs_.LoadKeuanganCache(); !st) keuangan = Fail(st.error());
  });
  if (m01)
    load([&] {
      // Not checked: a failed load leaves the cache unloaded, and each debtor's
      // owners are then read on their own.
      database::ExpectFailures falls_back_per_debtor;
      (void)fs_.LoadPemilikCache();
    });
  loads.Join();
  return keuangan;
}

int PerhitunganWorker::bentukAkta() {
  if (database::ColumnExists(*db_, db_utama_, "nasabah", "no_akta_pendirian_awal")) return 1;
  if (database::ColumnExists(*db_, db_utama_, "nasabah", "no_akte_awal")) return 2;
  return 3;
}

// What every loan row of a monthly run is built with.
struct PerhitunganWorker::MonthlyRun {
  const std::string& P;
  const utils::DateTime& D;
  const std::string& varian;
  const std::string& f06;
  bool m01;
  bool f06_to_f01;
  std::set<std::string> repaid;  // accounts with a paying-off transaction

  // A loan of zero balance that still gets its facility (and, first for its
  // customer, the debtor): a listed type not repaid in full.
  bool ZeroListed(const std::string& type, const std::string& rek) const {
    return (type == "500" || type == "510" || type == "520") && !repaid.count(rek);
  }
};

Status PerhitunganWorker::runMonthly(const std::string& P, const RunDates& dates, const std::string& varian,
                                     const std::string& f06, bool m01, int deed,
                                     const std::function<Status()>& caches) {
  const utils::DateTime& D = dates.D;
  const std::string W = database::Qualified(db_pelaporan_, prefix_ + "_slik_nomi");
  const report::TableRef kredit{db_utama_, "kredit"};
  // The loans lead only where both joins compare as written: a converted key
  // finds no index, and the loan's customer orders as the customer's own only
  // in one collation.
  const bool loans_first =
      report::SameCollation(*db_, kredit, "no_rekening", {db_pelaporan_, prefix_ + "_slik_nomi"}, "no_rekening") &&
      report::SameCollation(*db_, kredit, "nasabah_id", {db_utama_, "nasabah"}, "nasabah_id");
  const std::string sql = buildMainSQL(
      W, db_utama_, deed,
      loans_first ? std::string("t.no_rekening") : report::InKeySet(*db_, kredit, "no_rekening", "t.no_rekening"),
      loans_first);

  progress(22, "⏳ Memuat data pelunasan...");
  // The repaid accounts are read beside the caches; the first loan row waits
  // for both.
  MonthlyRun m{P, D, varian, f06, m01, IsYa(f06), {}};
  auto repaid_read = database::WatchedThread([&] { m.repaid = rekeningPelunasan(); });
  const std::function<Status()> ready = [&] {
    if (repaid_read.joinable()) repaid_read.join();
    return caches();
  };

  // Last month's paid-off loans are read on a connection of their own while
  // the stream runs, their statements the job's; their records follow the
  // stream's as before.
  BulananLunas lunas;
  auto lunas_read = database::WatchedThread([&] {
    lunas = readLaporanBulananLunas(
        database::Qualified(db_pelaporan_, utils::PreviousPeriod(period_.text) + "_0_slik_nomi"), W, D, deed);
  });

  progress(25, "🚀 Memulai perhitungan SLIK per rekening...");
  int n_workers = workers_;
  if (n_workers <= 0) n_workers = std::clamp(osx::UsableProcessors(), 4, 16);
  std::atomic<int64_t> handled{0};
  if (auto st = alirkanPinjaman(sql, m, n_workers, handled, ready); !st) return st;

  if (IsYa(hitung_debius_)) {
    progress(60, "⏳ Memproses DEBIUS...");
    processDebius(P, D, f06);
  }
  if (IsYa(param("SYS_SETTING_PERHITUNGGAN_SLIK_DENGAN_HAPUS_TAGIH"))) {
    progress(65, "⏳ Memproses Hapus Tagih...");
    processHapusTagih(P, D, varian, f06, m01);
  }
  progress(70, "⏳ Memproses Laporan Bulanan Lunas...");
  lunas_read.join();
  processLaporanBulananLunas(lunas, P, D, m01, varian, f06);
  if (job_.Cancelled()) return Fail("dihentikan");

  if (auto fl = fs_.FlushAll(P); !fl) return Fail(fmt::Errorf("gagal menyimpan data ke tabel SLIK: %w", fl.error()));
  progress(80, "⏳ Memproses penggabungan kredit e-commerce...");
  prosesPenggabunganEcommerce(P, "AKTIF");
  prosesPenggabunganEcommerce(P, "DEBIUS");
  progress(85, "⏳ Memproses Perpanjangan F01...");
  prosesPerpanjanganF01(P);
  logger::Printf("✅ [SLIK] %d rekening diproses (%d worker, tunggu kunci buffer %dms)", handled.load(), n_workers,
                 fs_.BufWaitNanos() / 1000000);
  return {};
}

std::set<std::string> PerhitunganWorker::rekeningPelunasan() {
  std::set<std::string> repaid;
  if (auto rows = db_->Query("SELECT DISTINCT no_rekening FROM " + database::Qualified(db_utama_, "kretrans") +
                             " WHERE FLOOR(my_kode_trans / 100) = 3 AND UPPER(keterangan) LIKE 'PELUNASAN%'");
      rows) {
    for (const auto& r : *rows)
      if (auto n = r["no_rekening"].Text(); !n.empty()) repaid.insert(n);
  }
  return repaid;
}

Status PerhitunganWorker::alirkanPinjaman(const std::string& sql, const MonthlyRun& m, int n_workers,
                                          std::atomic<int64_t>& handled, const std::function<Status()>& caches) {
  RowQueue queue;
  SpareLoans spare;
  std::shared_ptr<const database::Columns> cols;
  std::optional<ArrearsColumns> arrears;
  auto work = [&] {
    LoanTask task;
    while (queue.Pop(task)) {
      {
        // Closed even for rows skipped.
        FunctionSlik::RowScope scope(fs_, task.seq, static_cast<int64_t>(task.rows.size()));
        for (auto& loan : task.rows) {
          if (job_.Cancelled()) break;  // drain without work so the producer is never left waiting
          LoanRow row = WithArrearsDays(cols, *arrears, std::move(loan.vals));
          hitungPinjaman(row, loan.debtor, m);
          loan.vals = row.TakeValues();
          int64_t n = handled.fetch_add(1) + 1;
          if (n % 1000 == 0) progress(40, fmt::Sprintf("⏳ Diproses: %d rekening...", n));
        }
      }
      spare.Give(task.rows);
    }
  };

  database::WatchedThreads pool;
  bool started = false;
  auto start_pool = [&] {
    if (started) return;
    started = true;
    // The workers' per-debtor reads and writes are the job's: its watch counts
    // their failures and a stop kills them.
    for (int i = 0; i < n_workers; ++i) pool.Add(work);
  };
  bool stopped = false;
  Status cache_failed;
  // The customers who have their debtor records, marked in the order of the source.
  std::set<std::string> seen_ind, seen_ent;
  int64_t seq = 0;
  LoanTask task;
  Status st = db_->QueryEach(sql, [&](const database::Row& r) {
    if (job_.Cancelled()) {
      stopped = true;
      return false;
    }
    if (!cols) {
      const auto t0 = std::chrono::steady_clock::now();
      if (cache_failed = caches(); !cache_failed) return false;
      logger::Printf(
          "⏱️ [SLIK] baris pinjaman pertama menunggu cache %dms",
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
      auto c = std::make_shared<database::Columns>();
      c->names = r.ColumnNames();
      c->Index();
      seg::ResolveLoanFields(*c);
      arrears.emplace(*c);
      cols = c;
      start_pool();
    }
    LoanIn loan{false, spare.Take()};
    loan.vals = r.Values();
    // This row's columns are those resolved above; a column the statement
    // lacks (-1) reads as null.
    auto field = [&](seg::Field f) -> const database::Value& {
      return r[static_cast<size_t>(static_cast<ptrdiff_t>(cols->listed[f.k]))];
    };
    const double B = utils::ToFloat64(field("baki_debet"));
    if (B > 0 ||
        (B == 0 && m.ZeroListed(utils::GetString(field("type_kredit")), utils::GetString(field("no_rekening")))))
      loan.debtor = (utils::GetString(field("jenis_debitur")) == "1" ? seen_ent : seen_ind)
                        .insert(utils::GetString(field("nasabah_id")))
                        .second;
    if (task.rows.empty()) task.seq = seq;
    task.rows.push_back(std::move(loan));
    ++seq;
    if (task.rows.size() < kTaskRows) return true;
    return queue.Push(std::exchange(task, LoanTask{}), job_);
  });
  if (st && !stopped && !task.rows.empty()) (void)queue.Push(std::move(task), job_);
  queue.Close();
  pool.Join();
  if (!cache_failed) return cache_failed;
  if (auto loaded = caches(); !loaded) return loaded;  // a month without loans
  if (stopped || job_.Cancelled()) return Fail("dihentikan");
  if (!st) return Fail(fmt::Sprintf("Gagal mengeksekusi query SLIK: %v", st.error()));
  return {};
}

void PerhitunganWorker::hitungPinjaman(const database::Row& row, bool debtor, const MonthlyRun& m) {
  const std::string& P = m.P;
  const utils::DateTime& D = m.D;
  const std::string jenis_kredit = seg::Str(row, "slik_kode_jenis_kredit");
  const double B = seg::Num(row, "baki_debet");
  const bool f06_seg = !m.f06_to_f01 && jenis_kredit == "P01";
  const bool entity = seg::Str(row, "jenis_debitur") == "1";

  if (B > 0 && debtor) {
    if (entity) {
      fs_.InsertDataK01(row, P, D, B);
      fs_.InsertDataD02(row, P, D, B, false);
      // A failed owner read is counted by the job's statement watch.
      if (m.m01) (void)fs_.InsertDataM01(row, P, D, B);
    } else {
      fs_.InsertDataD01(row, P, m.varian, false, B, D);
    }
  }
  if (B != 0) {
    if (f06_seg) {
      fs_.InsertDataF06(row, "Aktif", P, false, B, m.f06, D);
    } else {
      fs_.InsertDataF01(row, "Aktif", P, false, B, m.f06, D);
    }
  } else if (m.ZeroListed(seg::Str(row, "type_kredit"), seg::Str(row, "no_rekening"))) {
    if (debtor) {
      if (entity) {
        fs_.InsertDataD02(row, P, D, 0, false);
      } else {
        fs_.InsertDataD01(row, P, m.varian, false, 0, D);
      }
    }
    fs_.InsertDataF01(row, "Aktif", P, false, 0, m.f06, D);
  }
  if (B > 0) {
    fs_.InsertDataP01(row, P, D, B);
    if (static_cast<int64_t>(seg::Num(row, "debius")) != 1)
      fs_.InsertDataA01(row, "Aktif", f06_seg ? "F06" : "F01", false, B, P, D);
  }
}

}  // namespace tarvik::service::slik
