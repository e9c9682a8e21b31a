#include "internal/service/report/table_access.h"
#include "internal/service/slik/table_prep_worker.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cctype>

#include "internal/service/report/period.h"
#include "internal/service/slik/channelling.h"
#include "internal/service/slik/lunas_dates.h"
#include "internal/service/slik/slik_tables.h"
#include "internal/service/slik/worker_service.h"
#include "internal/service/sys_param_service.h"
#include "pkg/utils/calendar.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/text/text.h"
#include "pkg/utils/date.h"
#include "pkg/utils/pqa.h"
#include "pkg/utils/value.h"
#include "pkg/database/table_names.h"

namespace tarvik::service::slik {

// The loan stream's columns by position, found from its first row: every
// row of one statement has them in the same places, and a lookup by name for
// each value of each loan cost more than reading the value. A column the
// statement lacks reads as NULL, as by name.
class LoanColumns {
 public:
  enum Column : size_t {
    kRekening,
    kNasabah,
    kType,
    kFlag,
    kKantor,
    kBaki,
    kPlafond,
    kTunggakanPokok,
    kTunggakanBunga,
    kFtPokok,
    kFtBunga,
    kFtJt,
    kKolek,
    kKolekNumber,
    kReschedulling,
    kHariPokok,
    kHariBunga,
    kMacet,
    kDenda,
    kCount
  };
  // Positions of the statement `r` comes from; taken from its first row only.
  void Of(const database::Row& r) {
    if (found_) return;
    static const char* const names[kCount] = {"no_rekening",     "nasabah_id",      "type_kredit",   "flag_pelunasan",
                                              "kode_kantor",     "baki_debet",      "plafond",       "tunggakan_pokok",
                                              "tunggakan_bunga", "ft_pokok",        "ft_bunga",      "ft_jt",
                                              "kolektibilitas",  "my_kolek_number", "reschedulling", "hari_pokok",
                                              "hari_bunga",      "tgl_mulai_macet", "denda"};
    const auto& have = r.ColumnNames();
    for (size_t c = 0; c < kCount; ++c) {
      at_[c] = SIZE_MAX;
      for (size_t i = 0; i < have.size(); ++i)
        if (text::EqualFold(have[i], names[c])) {
          at_[c] = i;
          break;
        }
    }
    found_ = true;
  }
  const database::Value& Value(const database::Row& r, Column c) const { return r[at_[c]]; }
  // As utils::GetString and utils::GetFloat64 read the column by name.
  std::string Text(const database::Row& r, Column c) const {
    return std::string(utils::TrimSpace(utils::PlainText(Value(r, c))));
  }
  double Number(const database::Row& r, Column c) const { return utils::ToFloat64(Value(r, c)); }

 private:
  std::array<size_t, kCount> at_{};
  bool found_ = false;
};

namespace {

// The first cuts of a run are logged one by one; the rest only counted.
constexpr int64_t kLoggedCuts = 200;

constexpr size_t kBatch = 2000;

const char* kNomiColumns =
    "`no_rekening`, `nasabah_id`, `baki_debet`, `plafond`, `tunggakan_pokok`, `tunggakan_bunga`, `ft_pokok`, "
    "`ft_bunga`, `ft_jt`, `kolektibilitas`, `my_kolek_number`, `reschedulling`, `lama_tunggakan`, "
    "`lama_tunggakan_bunga`, `kode_kantor_temp`, `tgl_mulai_macet`, `denda`";

bool Safe(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(),
                                   [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

bool PlausibleDate(const std::string& s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  int m = std::stoi(s.substr(5, 2)), d = std::stoi(s.substr(8, 2));
  return std::stoi(s.substr(0, 4)) > 0 && m >= 1 && m <= 12 && d >= 1 && d <= 31;
}

// The loss date: only for collectability "M"; zero and short dates are null, and
// so is a text the DATE column would turn into a zero date (counted).
database::Param MacetDate(const database::Value& v, const std::string& kolek, int64_t& fixed) {
  if (kolek != "M" || v.IsNull()) return nullptr;
  std::string t = v.Text();
  if (t.size() < 10 || t.starts_with("0000-00-00")) return nullptr;
  t = t.substr(0, 10);
  if (!PlausibleDate(t)) {
    if (fixed++ < kLoggedCuts)
      logger::Printf("✂️ [SLIK] TablePrep tgl_mulai_macet: \"%s\" bukan tanggal, dikosongkan", t);
    return nullptr;
  }
  return t;
}

// A text cut to its column's length on a character boundary (counted when cut).
std::string Fit(std::string s, size_t chars, int64_t& fixed) {
  size_t i = text::CutToChars(s, chars).size();
  if (i < s.size()) {
    // Named in the log, so the run's "nilai dipotong" can be looked up.
    if (fixed++ < kLoggedCuts) logger::Printf("✂️ [SLIK] TablePrep: \"%s\" dipotong menjadi %d karakter", s, chars);
    s.resize(i);
  }
  return s;
}

// The number of a collectability, as the nominative table's case-insensitive,
// pad-space collation compares the code with 'L' … 'M'; 0 for another code.
// A code of other than printable ASCII is left to the database (nullopt).
std::optional<int64_t> KolekNumber(std::string k) {
  while (!k.empty() && k.back() == ' ') k.pop_back();
  for (char& c : k) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7e) return std::nullopt;
    c = static_cast<char>(std::toupper(u));
  }
  static const std::pair<const char*, int64_t> numbers[] = {{"L", 1}, {"DPK", 2}, {"KL", 3}, {"D", 4}, {"M", 5}};
  for (const auto& [code, n] : numbers)
    if (k == code) return n;
  return 0;
}

// A loan with a balance enters the list; on the second generation a loan of a
// 5xx type without balance enters too while it is not flagged paid off.
bool EntersNominatif(const database::Row& r, const LoanColumns& c, bool gen2) {
  double baki = c.Number(r, LoanColumns::kBaki);
  if (baki > 0) return true;
  return gen2 && baki == 0 && static_cast<int64_t>(c.Number(r, LoanColumns::kType) / 100) == 5 &&
         static_cast<int64_t>(c.Number(r, LoanColumns::kFlag)) == 0;
}

// Rows to one table in bulk, sent every kBatch rows on a connection held for
// the table, the insert prepared once: the server parses no value text, and a
// distant database sees one round trip per batch.
class Batch {
 public:
  Batch(database::DB& db, std::string head) : head_(std::move(head) + " VALUES ") {
    auto c = db.Acquire();
    if (!c) {
      err_ = c.error();
      return;
    }
    conn_ = std::move(*c);
    ins_ = std::make_unique<database::PreparedInserts>(*conn_);
  }
  void Add(std::vector<database::Param> row) {
    if (err_) return;
    Next() = std::move(row);
    Added();
  }
  // The next row's values, to be filled in place and then Added: the rows of a
  // batch keep their storage for the next batch.
  std::vector<database::Param>& Next() {
    if (n_ == rows_.size()) rows_.emplace_back();
    return rows_[n_];
  }
  void Added() {
    if (err_) return;
    // Send keeps the first failure, which Err gives the run.
    if (++n_ >= kBatch) (void)Send();
  }
  // Sends what is pending; the first failure is kept.
  bool Send() {
    if (err_ || n_ == 0) {
      n_ = 0;
      return !err_;
    }
    rows_.resize(n_);
    auto r = ins_->InsertRows(head_, rows_);
    n_ = 0;
    if (!r) {
      err_ = r.error();
      return false;
    }
    return true;
  }
  const std::optional<Error>& Err() const { return err_; }

 private:
  std::string head_;
  std::unique_ptr<database::Conn> conn_;
  std::unique_ptr<database::PreparedInserts> ins_;  // closed before conn_ goes back
  std::vector<std::vector<database::Param>> rows_;  // the first n_ pending
  size_t n_ = 0;
  std::optional<Error> err_;
};

// The work tables, created afresh by every run.
constexpr const char* kNomiDefinition =
    "(`no_rekening` CHAR(50) NOT NULL, `nasabah_id` CHAR(20) NOT NULL DEFAULT '', `baki_debet` DECIMAL(18,2) NOT "
    "NULL DEFAULT 0, `plafond` DECIMAL(18,2) NOT NULL DEFAULT 0, `tunggakan_pokok` DECIMAL(18,2) NOT NULL DEFAULT "
    "0, `tunggakan_bunga` DECIMAL(18,2) NOT NULL DEFAULT 0, `ft_pokok` DECIMAL(7,2) NOT NULL DEFAULT 0, `ft_bunga` "
    "DECIMAL(7,2) NOT NULL DEFAULT 0, `ft_jt` INT(5) NOT NULL DEFAULT 0, `kolektibilitas` CHAR(3) NOT NULL DEFAULT "
    "'', `my_kolek_number` INT(1) DEFAULT NULL, `reschedulling` INT(1) DEFAULT 0, `relaksasi` INT(1) DEFAULT 0, "
    "`lama_tunggakan` INT(11) NOT NULL DEFAULT 0, `lama_tunggakan_bunga` INT(11) NOT NULL DEFAULT 0, "
    "`kode_kantor_temp` CHAR(5) DEFAULT NULL, `tgl_mulai_macet` DATE DEFAULT NULL, `denda` DECIMAL(18,2) NOT NULL "
    "DEFAULT 0, PRIMARY KEY (`no_rekening`)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";
constexpr const char* kDebiusDefinition =
    "(`no_rekening` CHAR(25) NOT NULL, `tgl_debius` DATE DEFAULT NULL, `saldo_debius` DECIMAL(18,2) NOT NULL "
    "DEFAULT 0, `jml_debius` DECIMAL(18,2) NOT NULL DEFAULT 0, `angs_debius` DECIMAL(18,2) NOT NULL DEFAULT 0, "
    "`kode_kantor_temp` VARCHAR(10) DEFAULT NULL, PRIMARY KEY (`no_rekening`)) ENGINE=InnoDB DEFAULT "
    "CHARSET=utf8mb4";
constexpr const char* kRestDefinition =
    "(`kretrans_id` INT(11) NOT NULL, `no_rekening` VARCHAR(25) DEFAULT NULL, `tgl_trans` DATE DEFAULT NULL, "
    "PRIMARY KEY (`kretrans_id`), KEY `no_rekening` (`no_rekening`, `tgl_trans`)) ENGINE=InnoDB DEFAULT "
    "CHARSET=utf8mb4";

}  // namespace

TablePrepWorker::TablePrepWorker(const report::DbContext& ctx, report::Period period, std::string prefix,
                                 std::string hitung_debius, std::shared_ptr<tarvik::slik::SysParamGetter> sys_param,
                                 report::Job& job)
    : db_(ctx.db),
      db_pelaporan_(ctx.pelaporan_name),
      db_utama_(ctx.main_name),
      period_(std::move(period)),
      prefix_(std::move(prefix)),
      hitung_debius_(std::move(hitung_debius)),
      sys_param_(std::move(sys_param)),
      job_(job) {}

void TablePrepWorker::SetLunasDates(const std::string& mulai, const std::string& selesai) {
  tgl_mulai_ = std::string(utils::TrimSpace(mulai));
  tgl_selesai_ = std::string(utils::TrimSpace(selesai));
}

std::string TablePrepWorker::param(const std::string& key) {
  // Each setting is read once per run: both periods and the restructurings ask
  // again, and an absent key would be looked up again every time.
  if (auto it = params_.find(key); it != params_.end()) return it->second;
  std::string v = sys_param_ ? std::string(utils::TrimSpace(sys_param_->Get(key))) : std::string();
  params_.emplace(key, v);
  return v;
}

std::string TablePrepWorker::table(const std::string& prefix, const char* name) const {
  if (auto it = work_.find(prefix + "_" + name); it != work_.end()) return it->second;
  return database::Qualified(db_pelaporan_, prefix + "_" + name);
}

Status TablePrepWorker::freshTable(const std::string& prefix, const char* name, const char* definition) {
  const std::string t = prefix + "_" + name;
  auto w = copies_->AddFresh(t, definition);
  if (!w) return Fail(w.error());
  work_[t] = *w;
  return {};
}

void TablePrepWorker::refreshStatistics() {
  // The SLIK computation plans its reads on these tables right after this job:
  // their statistics are counted now, not left to the server's pass in the
  // background, which may come after a plan that took a full table for an empty
  // one and read it again for every block of loans. The tables keep them when
  // they are put in place.
  std::string tables;
  for (const auto& [name, work] : work_) tables += (tables.empty() ? "" : ", ") + work;
  if (tables.empty()) return;
  database::ExpectFailures only_plans_depend_on_it;
  if (auto r = db_->Query("ANALYZE TABLE " + tables); !r)
    logger::Printf("⚠️ [SLIK] statistik tabel kerja tidak diperbarui: %v", r.error());
}

void TablePrepWorker::progress(int pct, const std::string& msg) { job_.Update("TablePrep", "processing", pct, msg); }

bool TablePrepWorker::channellingAll() { return ChannellingReported(param(kChannellingSetting)); }

Status TablePrepWorker::Run() {
  if (!Safe(prefix_)) return Fail(fmt::Sprintf("periode atau prefix tidak valid: %s / %s", period_.text, prefix_));
  if (!db_) return Fail("koneksi database utama belum aktif");
  report::WorkCopies copies(db_, db_pelaporan_);
  copies_ = &copies;
  Status st = runSteps();
  st = copies.Finish(job_, st);
  copies_ = nullptr;
  work_.clear();
  return st;
}

Status TablePrepWorker::runSteps() {
  progress(0, "🔄 Memulai persiapan tabel SLIK...");

  if (tgl_mulai_.empty() || tgl_selesai_.empty()) {
    auto d = ResolveLunasDates(*db_, db_utama_, db_pelaporan_, prefix_);
    tgl_mulai_ = d.mulai;
    tgl_selesai_ = d.selesai;
  }
  if (!tgl_mulai_.empty() && !tgl_selesai_.empty()) {
    progress(10, fmt::Sprintf("⏳ Memproses Persiapan Data Lunas (%s sd %s)...", tgl_mulai_, tgl_selesai_));
    if (auto st = processPeriodeLunasSaja(prefix_, tgl_mulai_, tgl_selesai_); !st) return st;
  } else if (prefix_.find("_LUNAS") != std::string::npos) {
    auto err = Error(fmt::Sprintf(
        "rentang tanggal lunas tidak valid untuk prefix '%s'. Pastikan tanggal awal dan akhir terisi", prefix_));
    job_.Update("TablePrep", "error", 100, "❌ " + err.Message());
    return std::unexpected(err);
  } else {
    auto prev = report::Period::Month(utils::PreviousPeriod(period_.text));
    if (!prev) return Fail(prev.error());
    progress(20, fmt::Sprintf("⏳ Memproses periode sebelumnya %s...", prev->text));
    std::vector<DebiusList> debius(2);
    if (auto st = processPeriode(*prev, prev->text + "_0", debius[0]); !st) return st;
    if (job_.Cancelled()) return Fail("dihentikan");
    progress(70, fmt::Sprintf("⏳ Memproses periode %s...", period_.text));
    if (auto st = processPeriode(period_, prefix_, debius[1]); !st) return st;
    if (job_.Cancelled()) return Fail("dihentikan");
    insertDebiusData(debius);
  }
  if (job_.Cancelled()) return Fail("dihentikan");
  progress(80, "⏳ Memproses Data Restrukturisasi...");
  if (auto st = processRestrukturisasi(); !st) return st;
  if (auto st = writes_.Result(); !st) return st;
  refreshStatistics();
  progress(100, "✅ Persiapan tabel selesai diproses.");
  if (fixed_ > 0)
    job_.Update("done", 100,
                fmt::Sprintf("✅ %s selesai. %d nilai dipotong atau dikosongkan agar muat di kolomnya; "
                             "rinciannya di Log Sistem (baris ✂️ [SLIK]).",
                             StepLabel(job_.Code()), fixed_));
  return {};
}

Status TablePrepWorker::prepareTempTables(const std::string& prefix) {
  if (auto st = freshTable(prefix, "slik_nomi", kNomiDefinition); !st) return st;
  return freshTable(prefix, "slik_debius", kDebiusDefinition);
}

Status TablePrepWorker::processPeriode(const report::Period& period, const std::string& prefix, DebiusList& debius) {
  const std::string& D = period.iso;
  if (auto st = prepareTempTables(prefix); !st) return st;
  debius.skip = rekeningLunas(period);
  const std::set<std::string>& skip = debius.skip;

  bool gen2 = utils::IsPQAGen2(db_.get(), db_utama_,
                               {param("LBI_VARIAN_PQA"), param("SYS_KODE_VARIAN_PQA"), param("OBX_VARIAN_PQA")});
  // The channelling setting filters the second generation's history only: a
  // first-generation month-end snapshot enters whole, channelling loans too.
  const std::string chan = ReportedLoan(ChannellingReported(param(kChannellingSetting), gen2));
  progress(30, fmt::Sprintf("⏳ Streaming Data Nominatif (%s)...", period.text));

  std::string H = D;
  const std::string sql = gen2 ? sumberHistory(D, chan, H) : sumberSnapshot(period, chan);

  Batch batch(*db_, "INSERT INTO " + table(prefix, "slik_nomi") + " (" + kNomiColumns + ")");
  bool stopped = false;
  LoanColumns columns;
  auto each = [&](const database::Row& r) {
    if (job_.Cancelled()) {
      stopped = true;
      return false;
    }
    columns.Of(r);
    std::string rek = columns.Text(r, LoanColumns::kRekening);
    if (!skip.empty() && skip.count(rek)) return true;
    if (!EntersNominatif(r, columns, gen2)) return true;
    barisNominatif(r, columns, std::move(rek), gen2, batch.Next());
    batch.Added();
    return !batch.Err();
  };
  kolek_by_db_ = false;
  Status st = gen2 ? db_->QueryEach(sql, each, H) : db_->QueryEach(sql, each);
  if (!st) return st;
  if (stopped) return Fail("dihentikan");
  batch.Send();
  if (batch.Err()) return Fail(fmt::Errorf("Gagal menyimpan data nominatif SLIK: %v", *batch.Err()));

  if (kolek_by_db_)
    writes_.Exec(*db_, "nominatif",
                 "UPDATE " + table(prefix, "slik_nomi") +
                     " SET my_kolek_number = CASE kolektibilitas WHEN 'L' THEN 1 WHEN 'DPK' THEN 2 WHEN 'KL' THEN 3 "
                     "WHEN 'D' THEN 4 WHEN 'M' THEN 5 ELSE my_kolek_number END");
  debius.prefix = prefix;
  debius.date = H;
  return {};
}

database::Param TablePrepWorker::kodeCabang(const std::string& kode) {
  // Offices are few: each code is looked up once, by the office table's key
  // and comparison, and every loan of it takes the answer.
  if (auto it = offices_.find(kode); it != offices_.end()) return it->second;
  const report::TableRef offices{db_utama_, "app_kode_kantor"};
  auto r = db_->QueryRow("SELECT k.sandi_cabang FROM " + offices.Qualified() + " k WHERE k.kode_kantor = " +
                             report::InKeySet(*db_, offices, "kode_kantor", "?") + " LIMIT 1",
                         kode);
  if (!r) {
    writes_.Check("kode cabang", r);
    return kode;
  }
  database::Param code = *r ? database::Param((**r)["sandi_cabang"]) : database::Param(kode);
  offices_.emplace(kode, code);
  return code;
}

std::set<std::string> TablePrepWorker::rekeningLunas(const report::Period& period) {
  std::set<std::string> skip;
  const std::string q = " WHERE kode_laporan = 'SLIK_LUNAS' AND periode LIKE ?";
  // The registry or its copy may lack a column or be absent, and an old paid-off
  // report may have lost its table: each only narrows the list.
  database::ExpectFailures fallback;
  auto lunas = db_->Query("SELECT COALESCE(prefix_table, prefix_tabel, '') AS p FROM " +
                              database::Qualified(db_utama_, "status_pelaporan") + q,
                          period.text + "%");
  if (!lunas)
    lunas = db_->Query(
        "SELECT COALESCE(prefix_table, '') AS p FROM " + database::Qualified(db_pelaporan_, "status_pelaporan") + q,
        period.text + "%");
  if (!lunas) return skip;
  for (const auto& r : *lunas) {
    std::string p = r["p"].Text();
    if (!Safe(p)) continue;
    auto acc = db_->Query("SELECT no_rekening FROM " + table(p, "slik_nomi"));
    if (!acc) continue;
    for (const auto& a : *acc)
      if (auto n = a["no_rekening"].Text(); !n.empty()) skip.insert(n);
  }
  return skip;
}

std::string TablePrepWorker::sumberHistory(const std::string& D, const std::string& chan, std::string& H) {
  auto h = db_->QueryRow(
      "SELECT MAX(tanggal) AS h FROM " + database::Qualified(db_utama_, "kredit_history") + " WHERE tanggal <= ?", D);
  if (h && *h && !(**h)["h"].IsNull()) H = (**h)["h"].Text().substr(0, 10);
  // Ordered by the history's account, equal to the loan's by the join: the
  // day's rows come in that order from the (tanggal, no_rekening) index, where
  // ordered by the loan's key the database copied and sorted them all first.
  return "SELECT k.no_rekening, k.nasabah_id, k.type_kredit, k.flag_pelunasan, k.kode_kantor, h.baki_debet, "
         "h.plafond, h.tunggakan_pokok, h.tunggakan_bunga, h.ft_pokok, h.ft_bunga, h.ft_jt, h.kolektibilitas, "
         "h.my_kolek_number, h.reschedulling, h.hari_menunggak_pokok AS hari_pokok, h.hari_menunggak_bunga AS "
         "hari_bunga, h.tgl_mulai_macet, h.denda FROM " +
         database::Qualified(db_utama_, "kredit") + " k JOIN " + database::Qualified(db_utama_, "kredit_history") +
         " h ON h.no_rekening = k.no_rekening WHERE h.tanggal = ? AND " + chan + " ORDER BY h.no_rekening";
}

std::string TablePrepWorker::sumberSnapshot(const report::Period& period, const std::string& chan) {
  std::string snapdb = param("LBI_METODE_PERHITUNGAN") == "RE Folder" ? db_utama_ + "_re" : db_utama_;
  std::string want = "kredit_" + period.yymmdd;
  std::string name = want;
  auto has =
      db_->QueryRow("SELECT COUNT(*) AS n FROM information_schema.tables WHERE table_schema = ? AND table_name = ?",
                    snapdb, database::TableName(snapdb, want));
  if (!has || !*has || (**has)["n"].AsInt() == 0) {
    auto alt = db_->QueryRow(
        "SELECT MAX(table_name) AS t FROM information_schema.tables WHERE table_schema = ? AND table_name LIKE "
        "'kredit\\_%' AND table_name <= ?",
        snapdb, want);
    if (alt && *alt && !(**alt)["t"].IsNull()) name = (**alt)["t"].Text();
  }
  return "SELECT k.no_rekening, k.nasabah_id, k.type_kredit, k.flag_pelunasan, k.kode_kantor, s.baki_debet, "
         "s.plafond, s.tunggakan_pokok, s.tunggakan_bunga, s.ft_pokok, s.ft_bunga, s.ft_jt, s.kolektibilitas, "
         "s.my_kolek_number, s.reschedulling, s.jml_hari_pokok AS hari_pokok, s.jml_hari_bunga AS hari_bunga, "
         "s.tgl_mulai_macet, 0 AS denda FROM " +
         database::Qualified(db_utama_, "kredit") + " k JOIN " + database::Qualified(snapdb, name) +
         " s ON k.no_rekening = " + report::InKeySet(*db_, {db_utama_, "kredit"}, "no_rekening", "s.no_rekening") +
         " WHERE s.baki_debet > 0 AND " + chan + " ORDER BY k.no_rekening";
}

void TablePrepWorker::barisNominatif(const database::Row& r, const LoanColumns& c, std::string rek, bool gen2,
                                     std::vector<database::Param>& out) {
  using C = LoanColumns;
  std::string kolek = c.Text(r, C::kKolek);
  if (kolek == "DP") kolek = "DPK";
  kolek = Fit(kolek, 3, fixed_);
  // Days in arrears below zero count as none.
  int64_t hp = std::max<int64_t>(0, static_cast<int64_t>(c.Number(r, C::kHariPokok)));
  int64_t hb = std::max<int64_t>(0, static_cast<int64_t>(c.Number(r, C::kHariBunga)));
  int64_t kolek_number = static_cast<int64_t>(c.Number(r, C::kKolekNumber));
  if (auto n = KolekNumber(kolek)) {
    if (*n > 0) kolek_number = *n;
  } else {
    kolek_by_db_ = true;
  }
  out.resize(17);
  out[0] = std::move(rek);
  out[1] = Fit(c.Text(r, C::kNasabah), 20, fixed_);
  out[2] = c.Number(r, C::kBaki);
  out[3] = c.Number(r, C::kPlafond);
  out[4] = c.Number(r, C::kTunggakanPokok);
  out[5] = c.Number(r, C::kTunggakanBunga);
  out[6] = c.Number(r, C::kFtPokok);
  out[7] = c.Number(r, C::kFtBunga);
  out[8] = static_cast<int64_t>(c.Number(r, C::kFtJt));
  out[10] = kolek_number;
  out[11] = static_cast<int64_t>(c.Number(r, C::kReschedulling));
  out[12] = std::max(hp, hb);
  out[13] = hb;
  out[14] = kodeCabang(Fit(c.Text(r, C::kKantor), 5, fixed_));
  out[15] = MacetDate(c.Value(r, C::kMacet), kolek, fixed_);
  out[16] = gen2 ? c.Number(r, C::kDenda) : 0.0;
  out[9] = std::move(kolek);
}

void TablePrepWorker::insertDebiusData(const std::vector<DebiusList>& lists) {
  if (lists.empty()) return;
  std::string from = param("SYS_SETTING_PERHITUNGAN_SLIK_DEBIUS_DARI_TANGGAL");
  // One read of the transactions serves every list: each sums the rows up to
  // its own date, and an account enters a list whose charge-offs exceed its
  // repayments by then (compared as the database's exact sums).
  std::string cols, having;
  std::vector<database::Param> args;
  std::string last = lists.front().date;
  for (size_t i = 0; i < lists.size(); ++i) {
    const std::string n = std::to_string(i);
    const std::string jml =
        "SUM(CASE WHEN t.tgl_trans <= ? AND FLOOR(t.my_kode_trans / 100) = 8 THEN t.pokok ELSE 0 END)";
    const std::string angs =
        "SUM(CASE WHEN t.tgl_trans <= ? AND FLOOR(t.my_kode_trans / 100) = 9 THEN t.pokok ELSE 0 END)";
    cols += ", MAX(CASE WHEN t.tgl_trans <= ? THEN t.tgl_trans END) AS tgl_" + n + ", " + jml + " AS jml_" + n + ", " +
            angs + " AS angs_" + n + ", " + jml + " - " + angs + " > 0 AS ada_" + n;
    having += (i ? " OR " : "") + jml + " - " + angs + " > 0";
    for (int k = 0; k < 5; ++k) args.push_back(lists[i].date);
    last = std::max(last, lists[i].date);
  }
  args.push_back(last);
  if (!from.empty()) args.push_back(from);
  for (const auto& l : lists)
    for (int k = 0; k < 2; ++k) args.push_back(l.date);
  std::string sql = "SELECT t.no_rekening, MAX(k.kode_kantor) AS kode_kantor" + cols + " FROM " +
                    database::Qualified(db_utama_, "kretrans") + " t JOIN " + database::Qualified(db_utama_, "kredit") +
                    " k ON k.no_rekening = t.no_rekening WHERE t.tgl_trans <= ? AND FLOOR(t.my_kode_trans / 100) IN "
                    "(8, 9)" +
                    (from.empty() ? "" : " AND t.tgl_trans >= ?") + " GROUP BY t.no_rekening HAVING " + having;
  auto rows = db_->QueryV(sql, args);
  if (!rows) {
    writes_.Check("debius", rows);
    return;
  }
  for (size_t i = 0; i < lists.size(); ++i) {
    const std::string n = std::to_string(i);
    Batch batch(*db_, "INSERT INTO " + table(lists[i].prefix, "slik_debius") +
                          " (`no_rekening`, `tgl_debius`, `saldo_debius`, `jml_debius`, `angs_debius`, "
                          "`kode_kantor_temp`)");
    for (const auto& r : *rows) {
      if (r["ada_" + n].AsInt() == 0) continue;
      std::string rek = utils::GetString(r, "no_rekening");
      if (lists[i].skip.count(rek)) continue;
      double jml = utils::GetFloat64(r, "jml_" + n), angs = utils::GetFloat64(r, "angs_" + n);
      // The office as its 10-character column holds it.
      auto office = std::string(text::CutToChars(utils::GetString(r, "kode_kantor"), 10));
      batch.Add({rek, r["tgl_" + n], jml - angs, jml, angs, kodeCabang(office)});
    }
    batch.Send();
    if (batch.Err()) writes_.Record("debius", *batch.Err());
  }
}

Status TablePrepWorker::processPeriodeLunasSaja(const std::string& prefix, const std::string& S, const std::string& E) {
  if (auto st = prepareTempTables(prefix); !st) return st;
  const std::string chan = ReportedLoan(channellingAll());
  const std::string trans = database::Qualified(db_utama_, "kretrans");
  std::string sql =
      "SELECT k.no_rekening, k.nasabah_id, k.jml_pinjaman, k.kode_kantor FROM " +
      database::Qualified(db_utama_, "kredit") + " k WHERE " + chan + " AND EXISTS (SELECT 1 FROM " + trans +
      " t WHERE t.no_rekening = k.no_rekening AND t.tgl_trans BETWEEN ? AND ? AND FLOOR(t.my_kode_trans / 100) IN "
      "(3, 9) AND t.pokok > 0) AND (SELECT COALESCE(SUM(CASE WHEN FLOOR(t2.my_kode_trans / 100) = 1 THEN t2.pokok "
      "WHEN FLOOR(t2.my_kode_trans / 100) IN (3, 9) THEN -t2.pokok ELSE 0 END), 0) FROM " +
      trans + " t2 WHERE t2.no_rekening = k.no_rekening AND t2.tgl_trans <= ?) = 0 ORDER BY k.no_rekening";
  Batch batch(*db_, "INSERT INTO " + table(prefix, "slik_nomi") + " (" + kNomiColumns + ")");
  auto st = db_->QueryEach(
      sql,
      [&](const database::Row& r) {
        if (job_.Cancelled()) return false;
        batch.Add({utils::GetString(r, "no_rekening"), Fit(utils::GetString(r, "nasabah_id"), 20, fixed_), 0.0,
                   utils::GetFloat64(r, "jml_pinjaman"), 0.0, 0.0, 0.0, 0.0, int64_t{0}, "L", int64_t{1}, int64_t{0},
                   int64_t{0}, int64_t{0}, kodeCabang(Fit(utils::GetString(r, "kode_kantor"), 5, fixed_)), nullptr,
                   0.0});
        return true;
      },
      S, E, E);
  if (!st) return st;
  if (job_.Cancelled()) return Fail("dihentikan");
  batch.Send();
  if (batch.Err()) writes_.Record("nominatif lunas", *batch.Err());
  insertDebiusData({{prefix, E, {}}});
  return {};
}

Status TablePrepWorker::processRestrukturisasi() {
  const std::string& M = period_.iso;
  if (auto st = freshTable(prefix_, "slik_rest", kRestDefinition); !st) return st;
  const std::string t = table(prefix_, "slik_rest");

  std::string pojk = param("KRE_SETTING_TGL_BERLAKU_POJK_34_11");
  if (pojk.empty()) pojk = "31/03/2021";
  auto R = utils::ParseFlexibleDate(pojk);
  std::string rdate = R ? R->DateText() : "2021-03-31";
  std::string groups = "6, 8";
  if (param("SYS_KODE_VARIAN_PQA") == "BPR_LUVAN_ORA" || param("KRE_SETTING_SLIK_TOP_UP_TIDAK_MASUK_RESTRUK") == "YA")
    groups = "6";
  if (param("KRE_SETTING_SLIK_DENGAN_PERPANJANGAN_RK_30") == "YA") groups += ", 3";
  std::string cond = "FLOOR(my_kode_trans / 10) IN (" + groups + ") AND tgl_trans <= ?";
  if (M > rdate && param("KRE_SETTING_SLIK_RELAKSASI_MASUK_RESTRUK") != "YA")
    cond += " AND COALESCE(kode_trans, '') <> '069'";
  writes_.Exec(*db_, "restrukturisasi",
               "INSERT INTO " + t +
                   " (`kretrans_id`, `no_rekening`, `tgl_trans`) SELECT kretrans_id, no_rekening, "
                   "tgl_trans FROM " +
                   database::Qualified(db_utama_, "kretrans") + " WHERE " + cond,
               M);
  return {};
}

}  // namespace tarvik::service::slik
