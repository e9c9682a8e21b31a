/*
 * Answers ledger balances for a date from an in-memory snapshot, and two movement figures straight
 * from the journal tables. Load looks for the date under the lock, first in the current snapshot,
 * then among those callers still hold, then among loads in flight; failing that it runs Read
 * without the lock and publishes the outcome. PreloadSaldo and GetSaldo go through Load, while
 * GetSaldoMap only copies what is current. Cached balances are tied to the database generation, so
 * a new generation makes the older ones unusable. GetSaldoKas and GetSaldoCLS bypass all this and
 * run a query on each call.
 */
#include "internal/service/acc_service.h"

#include <cctype>
#include <future>
#include <optional>

#include "config/manager.h"
#include "internal/service/report/table_access.h"
#include "internal/service/sys_param_service.h"
#include "pkg/database/generation.h"
#include "pkg/database/pool.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/text/text.h"
#include "pkg/utils/calendar.h"

namespace tarvik::service {
namespace {

using text::EqualFold;
using text::Trim;

std::string Digits(std::string_view s) {
  std::string d;
  for (char c : s)
    if (c >= '0' && c <= '9') d += c;
  return d;
}

// Read picks the columns by position, so this list and the one in kJournal must both keep the
// order office, account, balance.
const char* kSelectKantor =
    "SELECT COALESCE(a.sandi_cabang, '000') AS sandi_kantor, b.kode_perk, SUM(b.saldo_akhir) AS saldo ";
// Core tables named by the core database's spelling: `$` is the database.
const char* kJoinKantor = " JOIN $app_kode_kantor a ON a.kode_kantor = b.kode_kantor ";
// Grouping uses the raw column, so offices with a null code form a group of their own beside a
// real 000; Add sums the two under one key.
const char* kGroupKantor = " GROUP BY a.sandi_cabang, b.kode_perk";

// Sums everything up to the date, signed by the account's normal side: debits of 500 and credits
// of 200 give 300 for a D account and -300 for another.
const char* kJournal =
    "SELECT COALESCE(tm.kode_kantor, '000') AS sandi_kantor, td.kode_perk, "
    "SUM(CASE WHEN p.d_or_k = 'D' THEN td.debet - td.kredit ELSE td.kredit - td.debet END) AS saldo "
    "FROM $transaksi_detail td "
    "JOIN $perkiraan p ON p.kode_perk = td.kode_perk "
    "JOIN $transaksi_master tm ON tm.trans_id = td.master_id "
    "WHERE tm.tgl_trans <= ? "
    "GROUP BY tm.kode_kantor, td.kode_perk";

// Adds rather than assigns, because several rows can share a key. A balance of 50 for account 101
// at office 001 raises 001_101, 000_101 and _101 by 50 each; at office 000 it raises 000_101 and
// _101 once each.
void Add(SaldoMap& m, std::string_view office, const std::string& kode, double saldo) {
  std::string o = office.empty() ? std::string("000") : std::string(office);
  m[o + "_" + kode] += saldo;
  // Office 000 already added itself to the whole bank's key above.
  if (o != "000") m["000_" + kode] += saldo;
  m["_" + kode] += saldo;
}

bool IsWholeBankOffice(std::string_view kantor) { return kantor.empty() || kantor == "*"; }

}  // namespace

// Different spellings of a date meet in one key, so 20240131 and 2024-01-31 share one load.
std::string SaldoDateKey(std::string_view tanggal) {
  std::string d = Digits(tanggal);
  if (d.size() != 8) return std::string(tanggal);
  return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
}

std::vector<AccountTerm> AccountTerms(std::string_view list) {
  std::vector<AccountTerm> terms;
  size_t start = 0;
  // The last piece sets start one past the size, which ends the loop. For 1101;-1102, start goes
  // from 0 to 5 to 11, past the length of 10.
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view item = Trim(list.substr(start, end - start));
    start = end + 1;
    if (item.empty()) continue;
    bool minus = item.front() == '-';
    if (minus) item = Trim(item.substr(1));
    // A lone minus sign leaves nothing after trimming and adds no term.
    if (!item.empty()) terms.push_back({std::string(item), minus});
  }
  return terms;
}

SaldoSnapshot::SaldoSnapshot(std::string tanggal, SaldoMap saldo)
    : tanggal_(std::move(tanggal)), saldo_(std::move(saldo)) {}

double SaldoSnapshot::GetSaldo(std::string_view kode_perk, std::string_view kode_kantor) const {
  std::string office = kode_kantor.empty() ? std::string("000") : std::string(kode_kantor);
  std::string kode(kode_perk);
  if (auto it = saldo_.find(office + "_" + kode); it != saldo_.end()) return it->second;
  if (auto it = saldo_.find("000_" + kode); it != saldo_.end()) return it->second;
  return 0;
}

// One load in flight; callers asking for the same date wait on it.
struct AccService::Loading {
  // A shared future lets any number of waiters read the same outcome, error included.
  std::shared_future<Result<SaldoSnapshotPtr>> result;
};

AccService::AccService(std::shared_ptr<config::Manager> cfg, std::shared_ptr<database::DBPool> pool,
                       std::shared_ptr<SysParamService> params)
    : cfg_(std::move(cfg)), pool_(std::move(pool)), params_(std::move(params)) {}

Result<SaldoSnapshotPtr> AccService::Load(std::string_view tanggal) {
  const std::string date = SaldoDateKey(tanggal);
  // Balances belong to the databases they were read from.
  const uint64_t gen = database::Generation();
  const std::string key = std::to_string(gen) + "|" + date;
  std::promise<Result<SaldoSnapshotPtr>> promise;
  {
    std::unique_lock lock(mu_);
    if (current_ && current_gen_ == gen && current_->Tanggal() == date && !current_->Empty()) return current_;
    if (auto it = shared_.find(key); it != shared_.end()) {
      // The map holds weak pointers, so a date lives only as long as some caller or current_ holds
      // it. An expired entry is dropped and the date loaded anew.
      if (auto snap = it->second.lock()) {
        current_ = snap;
        current_gen_ = gen;
        return snap;
      }
      shared_.erase(it);
    }
    if (auto it = loading_.find(key); it != loading_.end()) {
      // Copied under the lock because the loader erases the entry when it finishes. The wait
      // itself must happen unlocked, since the loader needs mu_ to get that far.
      auto wait = it->second->result;
      lock.unlock();
      return wait.get();
    }
    // Registered in the same locked section that found nothing, so a second caller for this key
    // finds the entry instead of starting its own read.
    auto loading = std::make_shared<Loading>();
    loading->result = promise.get_future().share();
    loading_[key] = loading;
  }

  auto result = Read(date, tanggal);
  {
    std::lock_guard lock(mu_);
    loading_.erase(key);
    // A failed or empty load leaves the current balances empty for that date, as
    // a reload would; only balances worth sharing are kept.
    current_ = result ? *result : std::make_shared<const SaldoSnapshot>(date, SaldoMap{});
    // Changes together with current_ under one lock; Load and GetSaldoMap trust the balances only
    // when this number matches.
    current_gen_ = gen;
    if (result && !(*result)->Empty()) shared_[key] = *result;
    // Sweeps out the dates nobody holds any more, so the map does not grow with each date ever
    // asked for.
    for (auto it = shared_.begin(); it != shared_.end();) {
      it = it->second.expired() ? shared_.erase(it) : std::next(it);
    }
  }
  // Releases the waiters after the bookkeeping is done, with the same result the loader returns.
  promise.set_value(result);
  return result;
}

namespace {

// Every `$name` of `sql` as the core database `main` spells the table; without
// a configured name, the connection's own database.
std::string CoreTables(const std::string& sql, const std::string& main) {
  std::string out;
  for (size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] != '$') {
      out += sql[i];
      continue;
    }
    // The name runs over letters, digits and underscores, so in "$acc_history b" it stops before
    // the blank. Afterwards i is set to the last character of the name, and the loop's own
    // increment steps past it.
    size_t end = i + 1;
    while (end < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_')) ++end;
    const std::string name = sql.substr(i + 1, end - i - 1);
    out += main.empty() ? database::Quote(name) : database::Qualified(main, name);
    i = end - 1;
  }
  return out;
}

}  // namespace

// The key is the normalised date used in the statements and the log, while tanggal is the caller's
// text, from which the digits of a dated table name are taken.
Result<SaldoSnapshotPtr> AccService::Read(const std::string& key, std::string_view tanggal) {
  auto failed = [&](const Error& e) -> Result<SaldoSnapshotPtr> {
    logger::Printf("⚠️ [ACC] Gagal preload saldo perkiraan tanggal %s: %v", key, e);
    return Fail(e);
  };
  // Without a parameter service both settings are empty, which leads to the journal branch.
  std::string varian(Trim(params_ ? params_->GetVal("LBI_VARIAN_PQA") : std::string()));
  std::string metode(Trim(params_ ? params_->GetVal("LBI_METODE_PERHITUNGAN") : std::string()));
  auto db = pool_ ? pool_->GetMain() : nullptr;
  if (!db) return failed(Error("database utama belum terhubung"));

  std::string sql;
  std::vector<database::Param> args;
  bool snapshot = false;
  if (EqualFold(varian, "PQA Gen 2")) {
    sql = std::string(kSelectKantor) + "FROM $acc_history b" + kJoinKantor + "WHERE b.tanggal = ?" + kGroupKantor;
    args.emplace_back(key);
  } else if (EqualFold(metode, "RE Gabung") || EqualFold(metode, "RE Folder")) {
    std::string digits = Digits(tanggal);
    if (digits.size() < 8) return std::make_shared<const SaldoSnapshot>(key, SaldoMap{});
    // Drops the century: 20240131 gives acc_240131.
    std::string table = "$acc_" + digits.substr(2, 6);
    std::string join = kJoinKantor;
    if (EqualFold(metode, "RE Folder")) {
      std::string main = cfg_->GetConfig()->database_main.name;
      const service::report::TableRef day{main.empty() ? std::string("bpr_db_re") : main + "_re",
                                          "acc_" + digits.substr(2, 6)};
      // Written out in full here, because CoreTables would place a $ name in the core database
      // instead of the snapshot one.
      table = day.Qualified();
      // The snapshot database may keep another collation than the core's.
      if (!main.empty())
        join = " JOIN $app_kode_kantor a ON a.kode_kantor = " +
               service::report::InKeySetOf(*db, {main, "app_kode_kantor"}, "kode_kantor", day, "kode_kantor",
                                           "b.kode_kantor") +
               " ";
    }
    sql = std::string(kSelectKantor) + "FROM " + table + " b" + join + kGroupKantor;
    snapshot = true;
  } else {
    sql = kJournal;
    args.emplace_back(key);
  }

  // Runs after all branches, so the table markers of whichever statement was chosen are resolved
  // in one place.
  sql = CoreTables(sql, cfg_->GetConfig()->database_main.name);

  SaldoMap saldo;
  // A holiday has no dated ledger table: logged below, its balances are 0.
  std::optional<database::ExpectFailures> day_table_may_be_missing;
  // The optional lets the guard outlive this condition and cover the query, while the other two
  // sources go without it.
  if (snapshot) day_table_may_be_missing.emplace();
  auto st = db->QueryEachV(sql, args, [&](const database::Row& r) {
    if (r[1].IsNull() || r[2].IsNull()) return true;
    // A null office becomes an empty view, which Add files under 000.
    Add(saldo, r[0].IsNull() ? std::string_view() : std::string_view(r[0].Text()), r[1].Text(), r[2].AsDouble());
    return true;
  });
  if (!st) return failed(st.error());
  logger::Printf("📊 [ACC] PreloadSaldo selesai untuk tanggal %s: %d saldo perkiraan termuat", key, saldo.size());
  return std::make_shared<const SaldoSnapshot>(key, std::move(saldo));
}

Status AccService::PreloadSaldo(std::string_view tanggal) {
  auto r = Load(tanggal);
  if (!r) return Fail(r.error());
  return {};
}

double AccService::GetSaldo(std::string_view kode_perk, std::string_view tanggal, std::string_view kode_kantor) {
  auto snap = Load(tanggal);
  return snap ? (*snap)->GetSaldo(kode_perk, kode_kantor) : 0;
}

SaldoMap AccService::GetSaldoMap() {
  std::lock_guard lock(mu_);
  // Balances from an earlier generation are withheld and an empty map is returned instead.
  return current_ && current_gen_ == database::Generation() ? current_->Map() : SaldoMap{};
}

double AccService::GetSaldoKas(std::string_view kode_perk, std::string_view periode, std::string_view kode_kantor) {
  std::string d = Digits(periode);
  if (d.size() < 6) return 0;
  // Digits leaves only 0 to 9 and six are present, so the conversions cannot throw. A period of
  // 202402 gives the range 2024-02-01 to 2024-02-29; a month outside 1..12 takes 31 as its last
  // day.
  int year = std::stoi(d.substr(0, 4)), month = std::stoi(d.substr(4, 2));
  int last = (month >= 1 && month <= 12) ? utils::DaysInMonth(year, month) : 31;
  std::string from = fmt::Sprintf("%s-%s-01", d.substr(0, 4), d.substr(4, 2));
  std::string to = fmt::Sprintf("%s-%s-%02d", d.substr(0, 4), d.substr(4, 2), last);

  auto db = pool_ ? pool_->GetMain() : nullptr;
  if (!db) return 0;
  // Cash transactions are picked with IN rather than a join, so one with two cash lines does not
  // have its amounts counted twice.
  std::string sql =
      "SELECT SUM(td.debet) AS debet, SUM(td.kredit) AS kredit, COALESCE(p.d_or_k, '') AS d_or_k "
      "FROM transaksi_detail td "
      "JOIN perkiraan p ON td.kode_perk = p.kode_perk "
      "JOIN transaksi_master tm ON tm.trans_id = td.master_id "
      "WHERE td.kode_perk = ? AND tm.tgl_trans BETWEEN ? AND ? "
      "AND tm.trans_id IN (SELECT x.master_id FROM transaksi_detail x WHERE x.kode_perk LIKE '101%')";
  std::vector<database::Param> args{std::string(kode_perk), from, to};
  if (!IsWholeBankOffice(kode_kantor)) {
    // The placeholder comes last in the text, so its value must be appended after the other three.
    sql += " AND tm.kode_kantor = ?";
    args.emplace_back(std::string(kode_kantor));
  }
  auto row = db->QueryRowV(sql, args);
  if (!row || !*row) return 0;
  double debet = (**row)[0].AsDouble(), kredit = (**row)[1].AsDouble();
  std::string side((**row)[2].Text());
  if (EqualFold(side, "D")) return debet - kredit;
  if (EqualFold(side, "K")) return kredit - debet;
  return 0;
}

double AccService::GetSaldoCLS(std::string_view kode_perk, std::string_view tanggal, std::string_view kode_kantor) {
  std::string key = SaldoDateKey(tanggal);
  auto db = pool_ ? pool_->GetMain() : nullptr;
  if (!db) return 0;
  std::string sql =
      "SELECT SUM(td.debet) AS debet, SUM(td.kredit) AS kredit, COALESCE(p.type_perk, '') AS type_perk "
      "FROM transaksi_master tm "
      "JOIN transaksi_detail td ON tm.trans_id = td.master_id "
      "JOIN perkiraan p ON td.kode_perk = p.kode_perk "
      "WHERE tm.kode_jurnal = 'CLS' AND tm.tgl_trans = ? AND p.kode_perk = ?";
  std::vector<database::Param> args{key, std::string(kode_perk)};
  if (!IsWholeBankOffice(kode_kantor)) {
    sql += " AND tm.kode_kantor = ?";
    args.emplace_back(std::string(kode_kantor));
  }
  // With the grouping, a date without matching closing entries yields no row, and the check below
  // answers 0.
  sql += " GROUP BY p.kode_perk";
  auto row = db->QueryRowV(sql, args);
  if (!row || !*row) return 0;
  double debet = (**row)[0].AsDouble(), kredit = (**row)[1].AsDouble();
  // The account type is tested before the code, so a PENDAPATAN account starting with 3 still
  // gives its debits. Debits of 80 and credits of 30 give 80 for PENDAPATAN, 50 for a code
  // starting with 3 and 30 otherwise.
  if (EqualFold((**row)[2].Text(), "PENDAPATAN")) return debet;
  if (!kode_perk.empty() && kode_perk.front() == '3') return debet - kredit;
  return kredit;
}

}  // namespace tarvik::service
