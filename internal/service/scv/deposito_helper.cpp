#include "internal/service/scv/deposito_helper.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "internal/service/report/table_access.h"
#include "internal/service/scv/query_generator.h"
#include "internal/service/scv/scv_task.h"
#include "internal/service/sys_param_service.h"
#include "pkg/database/table_names.h"
#include "pkg/database/watched_threads.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service::scv {
namespace {

// How the core's case-blind, pad-space collation sees an account number.
std::string RolloverKey(std::string_view v) {
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  std::string k(v);
  for (auto& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return k;
}

RolloverPtr RolloverOf(const database::Row& r) {
  auto rec = std::make_shared<Rollover>();
  const auto& names = r.ColumnNames();
  for (size_t i = 0; i < names.size(); ++i) {
    std::string v = Cell(r, names[i]);
    if (!r[i].IsNull() &&
        !(v.empty() && (r[i].type() == database::Value::Type::Date || r[i].type() == database::Value::Type::DateTime)))
      (*rec)[names[i]] = v;
  }
  return rec;
}

}  // namespace

std::optional<std::string> ParseTanggalFlexible(std::string_view in) {
  std::string t(text::Trim(in));
  if (t.size() == 8) {
    if (!ReadCompactDate(t)) return std::nullopt;
    return t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2);
  }
  if (t.size() == 10 && t.find('-') != std::string::npos && ReadIsoDate(t, nullptr)) return t;
  return std::nullopt;
}

void DepositoHelper::SetDB(database::Handle db) {
  {
    std::unique_lock lock(conn_mu_);
    db_ = std::move(db);
  }
  {
    std::unique_lock l(lps_mu_);
    lps_loaded_ = false;
    lps_.clear();
    fallback_ = 0;
  }
  Release();
}

void DepositoHelper::Release() {
  {
    std::unique_lock l(accrual_mu_);
    accrual_.reset();
    accrual_for_.clear();
  }
  {
    std::unique_lock l(last_mu_);
    last_.reset();
    last_for_.clear();
  }
  std::unique_lock l(next_mu_);
  next_.reset();
  next_for_.clear();
}

void DepositoHelper::SetDBName(std::string_view name) {
  if (text::Trim(name).empty()) return;
  std::unique_lock lock(conn_mu_);
  db_name_ = std::string(text::Trim(name));
}

DepositoHelper::Conn DepositoHelper::Current() const {
  std::shared_lock lock(conn_mu_);
  return {db_, db_name_};
}

Status DepositoHelper::EnsureLps() {
  {
    std::shared_lock l(lps_mu_);
    if (lps_loaded_) return {};
  }
  std::unique_lock l(lps_mu_);
  if (lps_loaded_) return {};
  auto c = Current();
  if (!c.db) return Fail("koneksi database utama belum aktif");
  auto sql = [](const std::string& table) {
    return "SELECT IFNULL(DATE_FORMAT(periode_awal, '%Y-%m-%d'), ''), IFNULL(DATE_FORMAT(periode_akhir, "
           "'%Y-%m-%d'), ''), IFNULL(bpr, 0) FROM " +
           table + " ORDER BY periode_awal DESC";
  };
  Result<database::Rows> rows = std::unexpected(Error("tabel suku bunga LPS tidak dibaca"));
  if (!c.name.empty()) {
    database::ExpectFailures first;  // the bare name in the default database is tried next
    rows = c.db->Query(sql(database::Qualified(c.name, "scv_ref_tingkat_bunga_lps")));
  }
  if (!rows) rows = c.db->Query(sql("scv_ref_tingkat_bunga_lps"));
  // A failed or stopped load is not kept: the next run loads again.
  if (!rows) return std::unexpected(rows.error());
  lps_.clear();
  for (const auto& r : *rows) lps_.push_back({r[0].Text(), r[1].Text(), r[2].AsDouble()});
  fallback_ = lps_.empty() ? 0 : lps_.front().rate;
  lps_loaded_ = true;
  return {};
}

double DepositoHelper::GetSukuBungaLPS(const std::string& date) {
  // Preload reported the failure; the lookup gives the fallback
  (void)EnsureLps();
  std::shared_lock l(lps_mu_);
  auto d = ParseTanggalFlexible(date);
  if (!d) return fallback_;
  for (const auto& e : lps_) {
    bool a = !e.awal.empty(), b = !e.akhir.empty();
    if ((a && b && e.awal <= *d && *d <= e.akhir) || (a && !b && *d >= e.awal) || (!a && b && *d <= e.akhir))
      return e.rate;
  }
  return fallback_;
}

Status DepositoHelper::EnsureAccrual(const std::string& date) {
  {
    std::shared_lock l(accrual_mu_);
    if (accrual_ && accrual_for_ == date) return {};
  }
  std::unique_lock l(accrual_mu_);
  if (accrual_ && accrual_for_ == date) return {};
  std::map<std::string, int64_t> m;
  auto c = Current();
  if (!c.db) return Fail("koneksi database utama belum aktif");
  auto d = ParseTanggalFlexible(date);
  if (d) {
    std::string varian = cfg_ ? cfg_->Get("LBI_VARIAN_PQA") : "";
    std::string expr = (varian == "PQA 07" || IsPQAGen2(c.db, c.name, cfg_.get())) ? "BUNGA_TRANS_BMHD"
                                                                                   : "(bunga_trans - BUNGA_TRANS_BMHD)";
    auto sql = [&](const std::string& table) {
      return "SELECT d.no_rekening, IFNULL(SUM(CASE FLOOR(d.MY_KODE_TRANS/100) WHEN 1 THEN IFNULL(" + expr +
             ", 0) WHEN 2 THEN -IFNULL(" + expr + ", 0) ELSE 0 END), 0) AS saldo_accrual FROM " + table +
             " d WHERE d.tgl_trans <= ? GROUP BY d.no_rekening";
    };
    // The sum of DECIMAL amounts comes back with its fraction: read as a
    // number and rounded, never taken as 0.
    auto each = [&](const database::Row& r) {
      if (!r[0].IsNull()) m[r[0].Text()] = RoundInt(r[1].AsDouble());
      return true;
    };
    Status st = Fail("deptrans tidak dibaca");
    if (!c.name.empty()) {
      database::ExpectFailures first;  // the bare name in the default database is tried next
      st = c.db->QueryEach(sql(database::Qualified(c.name, "deptrans")), each, *d);
    }
    if (!st) {
      m.clear();
      st = c.db->QueryEach(sql("deptrans"), each, *d);
      // A failed or stopped load is not kept: the next run loads again.
      if (!st) return st;
    }
  }
  accrual_ = std::move(m);
  accrual_for_ = date;
  return {};
}

int64_t DepositoHelper::HitungSaldoBungaAccrual(const std::string& rek, const std::string& date) {
  if (rek.empty()) return 0;
  // Preload reported the failure; the lookup gives 0
  (void)EnsureAccrual(date);
  std::shared_lock l(accrual_mu_);
  if (!accrual_ || accrual_for_ != date) return 0;
  auto it = accrual_->find(rek);
  return it == accrual_->end() ? 0 : it->second;
}

Status DepositoHelper::EnsureRollover(const std::string& date, bool next) {
  auto& mu = next ? next_mu_ : last_mu_;
  auto& map = next ? next_ : last_;
  auto& loaded_for = next ? next_for_ : last_for_;
  {
    std::shared_lock l(mu);
    if (map && loaded_for == date) return {};
  }
  std::unique_lock l(mu);
  if (map && loaded_for == date) return {};
  std::map<std::string, RolloverPtr> m;
  auto c = Current();
  if (!c.db) return Fail("koneksi database utama belum aktif");
  auto d = ParseTanggalFlexible(date);
  if (d) {
    const std::string& M = c.name;
    bool gen2 = IsPQAGen2(c.db, M, cfg_.get());
    std::string join;
    std::vector<database::Param> args;
    if (gen2) {
      join = "JOIN " + database::Qualified(M, "deposito_history") +
             " h ON h.no_rekening = t.no_rekening AND h.tanggal = ? AND h.saldo_akhir > 0";
      args = {*d};
    } else {
      std::string metode = cfg_ ? cfg_->Get("LBI_METODE_PERHITUNGAN") : "";
      std::string snap_db = metode == "RE Folder" ? M + "_re" : M;
      std::string table = "deposito_" + d->substr(2, 2) + d->substr(5, 2) + d->substr(8, 2);
      {
        database::ExpectFailures probe;  // an unreadable count means the yearly snapshot
        auto cnt =
            c.db->QueryRow("SELECT COUNT(*) FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
                           snap_db, database::TableName(snap_db, table));
        if (!(cnt && *cnt && (**cnt)[0].AsInt() > 0)) table = "deposito_" + d->substr(0, 4);
      }
      // The snapshot database may keep another collation than the core's.
      join =
          "JOIN " + database::Qualified(snap_db, table) + " h ON t.no_rekening = " +
          report::InKeySetOf(*c.db, {M, "deposito"}, "no_rekening", {snap_db, table}, "no_rekening", "h.no_rekening") +
          " AND h.saldo_akhir > 0";
    }
    // The deposits that held a balance on the date, and every renewal on the
    // date's side read once: the latest (or earliest) of each account is picked
    // here, so the read costs one pass of the renewals whatever their indexes.
    std::unordered_set<std::string> held;
    auto st = c.db->QueryEachV("SELECT t.no_rekening FROM " + database::Qualified(M, "deposito") + " t " + join, args,
                               [&](const database::Row& r) {
                                 if (!r[0].IsNull()) held.insert(RolloverKey(r[0].Text()));
                                 return true;
                               });
    if (!st) return st;
    struct Pick {
      std::string tgl;
      // Each row with its place in the read and its account number as the
      // lookups give it.
      std::vector<std::tuple<size_t, std::string, RolloverPtr>> rows;
    };
    std::unordered_map<std::string, Pick> picks;
    size_t seen = 0;
    st = c.db->QueryEach(
        "SELECT * FROM " + database::Qualified(M, "dep_history_perpanjangan") + " WHERE tgl_perpanjangan " +
            (next ? ">=" : "<=") + " ?",
        [&](const database::Row& r) {
          size_t at = seen++;
          const auto& rek = r["no_rekening"];
          if (rek.IsNull()) return true;
          auto key = RolloverKey(rek.Text());
          if (!held.contains(key)) return true;
          const std::string& tgl = r["tgl_perpanjangan"].Text();
          auto [it, added] = picks.try_emplace(std::move(key));
          Pick& pick = it->second;
          if (!added && tgl != pick.tgl) {
            if (next ? tgl > pick.tgl : tgl < pick.tgl) return true;
            pick.rows.clear();
          }
          pick.tgl = tgl;
          pick.rows.emplace_back(at, Cell(r, "no_rekening"), RolloverOf(r));
          return true;
        },
        *d);
    if (st) {
      // Every row of an account's day counts, the later in the read over the
      // earlier, as a join of the grouped dates gave them.
      std::vector<std::tuple<size_t, std::string, RolloverPtr>> chosen;
      for (auto& [key, pick] : picks)
        for (auto& row : pick.rows) chosen.push_back(std::move(row));
      std::sort(chosen.begin(), chosen.end(),
                [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
      for (auto& [at, rek, rec] : chosen)
        if (!rek.empty()) m[rek] = std::move(rec);
    }
    // A failed or stopped load is not kept: the next run loads again.
    if (!st) return st;
  }
  map = std::move(m);
  loaded_for = date;
  return {};
}

RolloverPtr DepositoHelper::AmbilPerpanjanganTerakhir(const std::string& rek, const std::string& date) {
  if (rek.empty()) return nullptr;
  // Preload reported the failure; the lookup gives none
  (void)EnsureRollover(date, false);
  std::shared_lock l(last_mu_);
  if (!last_ || last_for_ != date) return nullptr;
  auto it = last_->find(rek);
  return it == last_->end() ? nullptr : it->second;
}

RolloverPtr DepositoHelper::AmbilPerpanjanganTerakhirBerikut(const std::string& rek, const std::string& date) {
  if (rek.empty()) return nullptr;
  // Preload reported the failure; the lookup gives none
  (void)EnsureRollover(date, true);
  std::shared_lock l(next_mu_);
  if (!next_ || next_for_ != date) return nullptr;
  auto it = next_->find(rek);
  return it == next_->end() ? nullptr : it->second;
}

Status DepositoHelper::Preload(const std::string& date) {
  Status st[4];
  {
    database::WatchedThreads t;
    t.Add([&] { st[0] = EnsureLps(); });
    t.Add([&] { st[1] = EnsureAccrual(date); });
    t.Add([&] { st[2] = EnsureRollover(date, false); });
    t.Add([&] { st[3] = EnsureRollover(date, true); });
  }
  for (auto& s : st)
    if (!s) return s;
  return {};
}

std::shared_ptr<DepositoHelper> NewDepositoHelper(database::Handle db, std::string db_name,
                                                  std::shared_ptr<::tarvik::scv::SysConfigGetter> cfg) {
  return std::make_shared<DepositoHelper>(std::move(db), std::move(db_name), std::move(cfg));
}

}  // namespace tarvik::service::scv
