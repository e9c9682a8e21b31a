/*
 * Turns journal and master tables of the core-banking database into in-memory dictionaries and
 * keeps them until the next Reset. A getter goes through RunWide, which fills an empty slot by
 * running a loader under the exclusive lock and otherwise hands out the stored pointer. Per-office
 * getters add a step: one statement covers all offices, the rows are split by office key, and
 * ForOffice picks the wanted dictionary with the same key. A failed read ends as an empty
 * dictionary, which is stored like any other result. Collateral rows take a streaming path and
 * share one list of column labels.
 */
#include "internal/service/lapbul/form06_cache.h"

#include <cmath>
#include <mutex>

#include "pkg/text/text.h"

namespace tarvik::service::lapbul {
namespace {

using database::Qualified;

// Net amount of a column over one journal: transaction class 1 adds, class 2
// subtracts (class c: my_kode_trans DIV 100 = c).
std::string Net(const std::string& col, int plus = 1, int minus = 2, const std::string& alias = "t") {
  // The column and alias go into the SQL as text, not as bound values, so callers pass fixed names
  // only. With plus 1 and minus 2, an amount of 500 under code 100 and one of 200 under code 210
  // give 500 - 200 = 300. The COALESCE around each sum turns a NULL total into 0, so one missing
  // side does not make the whole difference NULL.
  std::string c = alias + "." + col;
  return "COALESCE(SUM(CASE WHEN FLOOR(" + alias + ".my_kode_trans / 100) = " + std::to_string(plus) + " THEN " + c +
         " ELSE 0 END), 0) - COALESCE(SUM(CASE WHEN FLOOR(" + alias +
         ".my_kode_trans / 100) = " + std::to_string(minus) + " THEN " + c + " ELSE 0 END), 0)";
}

// The joins and conditions every journal aggregate shares: each office's
// accounts, the office first.
std::string OfficeJournal(const std::string& main, const std::string& journal) {
  // The text holds exactly one placeholder, the inclusive cut-off date, so the caller binds one
  // value. The select list in front may use the aliases t, k and d. Being inner joins, they drop a
  // transaction whose account has no loan row or whose loan has no known office code.
  return " FROM " + Qualified(main, journal) + " t JOIN " + Qualified(main, "kredit") +
         " k ON t.no_rekening = k.no_rekening JOIN " + Qualified(main, "app_kode_kantor") +
         " d ON k.kode_kantor = d.kode_kantor WHERE t.tgl_trans <= ? GROUP BY d.sandi_cabang, t.no_rekening";
}
// SplitByOffice reads the aliases kantor and rek by name, so they must stay in step with it. The
// text ends in a comma: at least one aggregate has to follow.
constexpr const char* kOfficeAccount = "SELECT d.sandi_cabang AS kantor, t.no_rekening AS rek, ";

// The dictionaries filled per office, made read-only.
template <class M>
ByOffice<M> Freeze(std::unordered_map<std::string, std::shared_ptr<M>>& fill) {
  // The pointers are moved out, which leaves null ones behind in `fill`; call this last. The
  // conversion to a pointer to const is what stops later readers from changing a dictionary that
  // several tasks share.
  ByOffice<M> out;
  for (auto& [office, m] : fill) out.emplace(office, std::move(m));
  return out;
}

// The rows of a read of every office into each office's dictionary: `put`
// fills one row into its office's. A row without an office or account is left
// out, as a read of one office never returns it.
template <class M, class Put>
ByOffice<M> SplitByOffice(const Result<database::Rows>& rows, Put put) {
  std::unordered_map<std::string, std::shared_ptr<M>> fill;
  // A failed read and a read without rows look the same to the caller from here on.
  if (!rows) return {};
  for (const auto& r : *rows) {
    // Only a NULL office is skipped; an office stored as empty text still gets a dictionary under
    // its own key.
    if (r["kantor"].IsNull() || r["rek"].Text().empty()) continue;
    // The key must be built by the same function OfficeMap uses for its search. Spellings of an
    // office that share a collation key land in one dictionary.
    auto& m = fill[CollationKey(r["kantor"].Text())];
    if (!m) m = std::make_shared<M>();
    put(*m, r);
  }
  return Freeze(fill);
}

}  // namespace

Form06Cache::Form06Cache() { Reset(); }

void Form06Cache::Reset() {
  // A load holds this same lock while it runs, so a Reset waits for it and never clears the slots
  // halfway through one.
  std::unique_lock lock(mu_);
  kelompokMap_.reset();
  ckpnDetailMap_.reset();
  persenAgunan_.reset();
  // A task still holding an office's dictionary keeps its view.
  accrualMap_.reset();
  restrukMap_.reset();
  pyadMap_.reset();
  kretransMap_.reset();
  agunanMap_.reset();
  setup_.Reset();
}

template <class M, class Load>
Shared<M> Form06Cache::RunWide(Shared<M>& slot, Load load) {
  {
    // The shared lock ends with this block. A shared_mutex cannot be upgraded, so asking for the
    // exclusive lock while still holding the shared one would deadlock.
    std::shared_lock lock(mu_);
    if (slot) return slot;
  }
  std::unique_lock lock(mu_);
  // Checked again because another task may have filled the slot between the two locks. If two
  // tasks miss together, the second waits above and then returns the first one's result without a
  // second read.
  if (slot) return slot;
  // The load runs with the lock held, so it must not call a getter or Reset of this cache: the
  // mutex is not recursive. The slot is set only after the load returns, so an exception leaves it
  // empty and the next call tries again. An empty result still makes a non-null pointer and counts
  // as loaded.
  slot = std::make_shared<const M>(load());
  return slot;
}

template <class Maps, class Load>
typename Maps::mapped_type Form06Cache::ForOffice(Shared<Maps>& slot, const std::string& office, Load load) {
  // Only the first call for a slot reads the database; a call for another office is then just a
  // search in the stored maps. The returned pointer owns the office's dictionary by itself, so it
  // outlives the outer map.
  return OfficeMap(*RunWide(slot, load), office);
}

namespace {
// A load without a connection is a failed load: empty.
template <class M, class F>
M WithDB(const report::DbContext& ctx, F f) {
  // The empty value is stored in the slot like a loaded one, so later calls get it too until
  // Reset.
  if (!ctx.db) return M{};
  return f(*ctx.db);
}
}  // namespace

Shared<KelompokMap> Form06Cache::getKelompokMap(const report::DbContext& ctx) {
  // Capturing by reference is fine here because RunWide runs the load, if at all, before it
  // returns and does not keep it.
  return RunWide(kelompokMap_, [&] {
    return WithDB<KelompokMap>(ctx,
                               [&](database::Executor& db) { return LoadKelompokDebiturMap06(db, ctx.main_name); });
  });
}

Shared<CkpnDetailMap> Form06Cache::getCkpnDetailMap(const report::DbContext& ctx, const std::string& tanggal) {
  return RunWide(ckpnDetailMap_, [&] {
    return WithDB<CkpnDetailMap>(
        ctx, [&](database::Executor& db) { return LoadCkpnDetailMap06(db, ctx.main_name, tanggal); });
  });
}

Shared<PersenAgunanMap> Form06Cache::getPersenAgunanMap(const report::DbContext& ctx) {
  return RunWide(persenAgunan_, [&] {
    return WithDB<PersenAgunanMap>(ctx, [&](database::Executor& db) { return LoadPersenAgunanMap(db, ctx.main_name); });
  });
}

Shared<AccrualMap> Form06Cache::getAccrualMap(const report::DbContext& ctx, const std::string& tanggal,
                                              const std::string& office) {
  return ForOffice(accrualMap_, office, [&] {
    return WithDB<ByOffice<AccrualMap>>(
        ctx, [&](database::Executor& db) { return LoadAccrualMaps06(db, ctx.main_name, tanggal); });
  });
}

Shared<RestrukMap> Form06Cache::getRestrukMap(const report::DbContext& ctx, const std::string& varian,
                                              const std::string& tanggal, const std::string& office) {
  return ForOffice(restrukMap_, office, [&] {
    return WithDB<ByOffice<RestrukMap>>(
        ctx, [&](database::Executor& db) { return LoadRestrukMaps06(db, ctx.main_name, varian, tanggal); });
  });
}

Shared<PyadMap> Form06Cache::getPyadMap(const report::DbContext& ctx, const std::string& varian,
                                        const std::string& tanggal, const std::string& office) {
  return ForOffice(pyadMap_, office, [&] {
    return WithDB<ByOffice<PyadMap>>(
        ctx, [&](database::Executor& db) { return LoadPyadMaps06(db, ctx.main_name, varian, tanggal); });
  });
}

Shared<KretransMap> Form06Cache::getKretransMap(const report::DbContext& ctx, const std::string& tanggal,
                                                const std::string& office) {
  return ForOffice(kretransMap_, office, [&] {
    return WithDB<ByOffice<KretransMap>>(
        ctx, [&](database::Executor& db) { return LoadKretransSummaryMaps06(db, ctx.main_name, tanggal); });
  });
}

Shared<AgunanMap> Form06Cache::getAgunanMap(const report::DbContext& ctx, const std::string& office) {
  return ForOffice(agunanMap_, office, [&] {
    return WithDB<ByOffice<AgunanMap>>(ctx,
                                       [&](database::Executor& db) { return LoadAgunanMaps061(db, ctx.main_name); });
  });
}

// ---- loaders ----

ByOffice<AccrualMap> LoadAccrualMaps06(database::Executor& db, const std::string& main, const std::string& tanggal) {
  // An optional journal: a bank without it reports no unamortised amounts.
  database::ExpectFailures journal_may_be_missing;
  auto rows = db.Query(std::string(kOfficeAccount) + Net("provisi") + " AS provisi, " + Net("adm_lainnya") +
                           " AS adm, " + Net("adm_lainnya1") + " AS adm1, " + Net("biaya") + " AS biaya" +
                           OfficeJournal(main, "kre_accru_kyd"),
                       tanggal);
  // The three parts are added before the one rounding. Amounts of 0.4, 0.4 and 0.4 give 1.2 and so
  // 1, where rounding them one by one would give 0.
  return SplitByOffice<AccrualMap>(rows, [](AccrualMap& out, const database::Row& r) {
    out[r["rek"].Text()] =
        AccrualData{utils::RoundHalfAway(r["provisi"].AsDouble() + r["adm"].AsDouble() + r["adm1"].AsDouble()),
                    utils::RoundHalfAway(r["biaya"].AsDouble())};
  });
}

ByOffice<RestrukMap> LoadRestrukMaps06(database::Executor& db, const std::string& main, const std::string& varian,
                                       const std::string& tanggal) {
  // Both columns are read under the alias bunga, so the row handling below is the same for either
  // variant. The comparison ignores case, and any other variant text takes the capitalised column.
  std::string bunga = text::EqualFold(varian, "PQA Gen 2") ? "bunga_ditangguhkan" : "bunga_kapitalisasi";
  // An optional journal: a bank without it reports no restructuring amounts.
  database::ExpectFailures journal_may_be_missing;
  auto rows = db.Query(std::string(kOfficeAccount) + Net("cad_restruk") + " AS cad, " + Net(bunga) + " AS bunga" +
                           OfficeJournal(main, "kre_accru_kyd_cad_restruk"),
                       tanggal);
  return SplitByOffice<RestrukMap>(rows, [](RestrukMap& out, const database::Row& r) {
    out[r["rek"].Text()] =
        RestrukData{utils::RoundHalfAway(r["cad"].AsDouble()), utils::RoundHalfAway(r["bunga"].AsDouble())};
  });
}

ByOffice<PyadMap> LoadPyadMaps06(database::Executor& db, const std::string& main, const std::string& varian,
                                 const std::string& tanggal) {
  // Class 4 adds in all cases; the variant picks the table, the column and the class that
  // subtracts. For "PQA Umum", 1000 under a 4xx code and 300 under a 5xx code give 700, while a
  // 3xx code has no effect. A variant matching neither name keeps these defaults.
  std::string journal = "kretrans", col = "bunga_yad";
  int minus = 3;
  if (text::EqualFold(varian, "PQA Gen 2")) {
    journal = "ph_kredit_pyad";
    col = "bunga";
  } else if (text::EqualFold(varian, "PQA Umum")) {
    col = "bunga";
    minus = 5;
  }
  // An optional journal (or column of the variant): without it no interest receivable.
  database::ExpectFailures journal_may_be_missing;
  auto rows =
      db.Query(std::string(kOfficeAccount) + Net(col, 4, minus) + " AS pyad" + OfficeJournal(main, journal), tanggal);
  return SplitByOffice<PyadMap>(rows, [](PyadMap& out, const database::Row& r) {
    out[r["rek"].Text()] = utils::RoundHalfAway(r["pyad"].AsDouble());
  });
}

ByOffice<KretransMap> LoadKretransSummaryMaps06(database::Executor& db, const std::string& main,
                                                const std::string& tanggal) {
  // Groups are tens of the code: 60 to 69 give 6 and 90 to 99 give 9. The instalment test in the
  // statement divides by 100 instead, so there 2 means 200 to 299.
  const std::string grp = "FLOOR(t.my_kode_trans / 10)";
  // Without the COALESCE a NULL kode_trans would compare as NULL rather than true, and the row
  // would drop out of the count.
  const std::string counted = "COALESCE(t.kode_trans, '') <> '069'";
  // The "069" exclusion applies to cnt and kode but not to the dates: a code 61 row with
  // kode_trans "069" can set resch and topup, yet adds nothing to cnt. The maximum for kode is
  // taken before the cast, so it compares the column's own values and not their text.
  auto rows = db.Query(
      std::string(kOfficeAccount) + "MAX(CASE WHEN " + grp + " = 6 THEN t.tgl_trans END) AS resch, SUM(CASE WHEN " +
          grp + " = 6 AND " + counted + " THEN 1 ELSE 0 END) AS cnt, CAST(MAX(CASE WHEN " + grp + " IN (6, 9) AND " +
          counted + " THEN t.my_kode_trans END) AS CHAR) AS kode, MAX(CASE WHEN " + grp +
          " IN (6, 8) THEN t.tgl_trans END) AS topup, MIN(CASE WHEN FLOOR(t.my_kode_trans / 100) = 2 AND t.pokok > 0 "
          "AND t.tgl_trans > k.tgl_realisasi THEN t.tgl_trans END) AS angsuran" +
          OfficeJournal(main, "kretrans"),
      tanggal);
  return SplitByOffice<KretransMap>(rows, [](KretransMap& out, const database::Row& r) {
    out[r["rek"].Text()] =
        KretransSummary{r["resch"].Text(), r["cnt"].AsInt(), r["kode"].Text(), r["topup"].Text(), r["angsuran"].Text()};
  });
}

KelompokMap LoadKelompokDebiturMap06(database::Executor& db, const std::string& main) {
  KelompokMap out;
  // A failed statement adds nothing, so the out.empty() test below covers both a missing table and
  // one without usable rows. For a repeated code the last row read wins.
  auto fill = [&](const std::string& sql) {
    auto rows = db.Query(sql);
    if (!rows) return;
    for (const auto& r : *rows) {
      const std::string& k = r["k"].Text();
      if (!k.empty()) out[k] = r["v"].Text();
    }
  };
  // Either group table may be missing; an older core bank has only the second.
  database::ExpectFailures group_table_may_be_missing;
  fill("SELECT kode_kelompok_debitur AS k, deskripsi_kelompok_debitur AS v FROM " +
       Qualified(main, "kre_kode_kelompok_debitur"));
  if (out.empty()) fill("SELECT kode_kelompok AS k, sandi_ojk AS v FROM " + Qualified(main, "kre_kode_kelompok"));
  return out;
}

CkpnDetailMap LoadCkpnDetailMap06(database::Executor& db, const std::string& main, const std::string& tanggal) {
  CkpnDetailMap out;
  // `dated` says whether the statement has a placeholder for the date; the value is bound only
  // then.
  auto fill = [&](const std::string& sql, bool dated) {
    auto rows = dated ? db.Query(sql, tanggal) : db.Query(sql);
    if (!rows) return;
    for (const auto& r : *rows) {
      const std::string& k = r["no_rekening"].Text();
      if (!k.empty()) out[k] = r["is_individu"].AsInt();
    }
  };
  const std::string cols = "SELECT no_rekening, is_individu FROM ";
  // A bank may have neither CKPN database: each source is tried in turn.
  database::ExpectFailures source_may_be_missing;
  // For a core database named abc this reads abc_ckpn. Sources are never mixed: a single usable
  // row here is enough to skip the other two.
  fill(cols + Qualified(main + "_ckpn", "ckpn_detail") + " WHERE tanggal_periode = ?", true);
  if (out.empty()) fill(cols + Qualified("pqa_ckpn", "ckpn_detail") + " WHERE tanggal_periode = ?", true);
  if (out.empty()) fill(cols + Qualified(main, "ckpn_detail") + " WHERE is_individu IS NOT NULL", false);
  return out;
}

PersenAgunanMap LoadPersenAgunanMap(database::Executor& db, const std::string& main) {
  PersenAgunanMap out;
  auto rows = db.Query("SELECT kode_ikatan_hukum AS k, persen_default AS p FROM " +
                       Qualified(main, "kre_kode_ikatan_hukum_agunan"));
  if (!rows) return out;
  for (const auto& r : *rows) {
    // Keys are folded to lower case, so a lookup has to fold its code as well.
    std::string k = text::ToLower(r["k"].Text());
    if (k.empty()) continue;
    // The test comes after the folding, so "K" is caught too: "K" with a default of 50 is stored
    // as 0, while "B" with 50 is stored under "b" as 50.
    out[k] = k == "k" ? 0 : r["p"].AsDouble();
  }
  return out;
}

ByOffice<AgunanMap> LoadAgunanMaps061(database::Executor& db, const std::string& main) {
  std::unordered_map<std::string, std::shared_ptr<AgunanMap>> fill;
  // A loan's pledges in key order: each gives a Form 06.1 row, numbered in this order.
  // Taken as they come: a whole office's rows held twice took the memory of both.
  std::shared_ptr<const std::vector<std::string>> labels;  // the pledge's, without the office last
  // Keep kantor as the last column: the row handler drops the last label and copies values by
  // position. The left join keeps a pledge whose kind is not in the code table, with a NULL
  // sandi_ojk. The order runs across all offices, and appending row by row keeps it within each
  // account.
  auto st = db.QueryEach(
      "SELECT r.no_rekening, r.agunan_id, a.agunan_id_slik, b.sandi_ojk, a.alamat_agunan, a.slik_alamat_agunan, "
      "a.deskripsi_ringkas, r.ikatan_agunan_detail, r.nilai_taksasi_detail, r.nilai_pasar_detail, "
      "r.nilai_apht_detail, r.nilai_njop_detail, r.nilai_fidusia_detail, a.slik_tgl_penilaian_independen, "
      "a.tgl_penilaian, r.jenis_agunan_detail, "
      "COALESCE(a.slik_nilai_agunan_independen, 0) AS slik_nilai_agunan_independen, "
      "COALESCE(a.slik_nilai_agunan_pelapor, 0) AS slik_nilai_agunan_pelapor, "
      "COALESCE(a.saldo_blokir_dep_agunan, 0) AS saldo_blokir_dep_agunan, "
      "COALESCE(a.saldo_blokir_tab_agunan, 0) AS saldo_blokir_tab_agunan, "
      "COALESCE(a.tanah_desa, '') AS tanah_desa, COALESCE(a.tanah_kelurahan, '') AS tanah_kelurahan, "
      "COALESCE(a.tanah_kabupaten, '') AS tanah_kabupaten, COALESCE(a.kend_alamat, '') AS kend_alamat, "
      "COALESCE(a.slik_tgl_penilian_ljk, '') AS slik_tgl_penilian_ljk, COALESCE(a.tgl_register, '') AS tgl_register, "
      "a.nilai_agunan_penilai, d.sandi_cabang AS kantor FROM " +
          Qualified(main, "kre_agunan_relasi") + " r JOIN " + Qualified(main, "kre_agunan") +
          " a ON r.agunan_id = a.agunan_id LEFT JOIN " + Qualified(main, "kre_kode_jenis_agunan") +
          " b ON a.kode_jenis_agunan = b.kode_jenis_agunan JOIN " + Qualified(main, "kredit") +
          " k ON r.no_rekening = k.no_rekening JOIN " + Qualified(main, "app_kode_kantor") +
          " d ON k.kode_kantor = d.kode_kantor ORDER BY r.no_rekening, r.agunan_id",
      [&](const database::Row& r) {
        const std::string& rek = r["no_rekening"].Text();
        const database::Value& office = r["kantor"];
        // Returning true moves on to the next row, so a skipped row does not end the read.
        if (rek.empty() || office.IsNull()) return true;
        // Built once, from the first row that is kept, and then shared by all rows of this load.
        if (!labels) {
          const auto& names = r.ColumnNames();
          labels = std::make_shared<const std::vector<std::string>>(names.begin(), names.end() - 1);
        }
        std::vector<std::string> values;
        values.reserve(labels->size());
        // Value i belongs to label i. This loop stops at the label count, which leaves the office
        // out of the values as well.
        for (size_t i = 0; i < labels->size(); ++i) values.push_back(r[i].Text());
        auto& m = fill[CollationKey(office.Text())];
        if (!m) m = std::make_shared<AgunanMap>();
        (*m)[rek].emplace_back(labels, std::move(values));
        return true;
      });
  // A failed read gives no pledges, as before any was read.
  if (!st) return {};
  return Freeze(fill);
}

AgunanRow::AgunanRow(std::initializer_list<std::pair<std::string, std::string>> entries) {
  // Going through operator[] means a repeated label keeps one column with its last value: a=1
  // followed by a=2 gives a=2.
  for (const auto& [k, v] : entries) (*this)[k] = v;
}

const std::string& AgunanRow::Get(std::string_view label) const {
  // Being static, it can be returned by reference without dangling. A missing label and a label
  // with empty text therefore look alike to the caller.
  static const std::string empty;
  if (labels_)
    for (size_t i = 0; i < labels_->size(); ++i)
      if ((*labels_)[i] == label) return values_[i];
  return empty;
}

std::string& AgunanRow::operator[](std::string_view label) {
  if (labels_)
    for (size_t i = 0; i < labels_->size(); ++i)
      if ((*labels_)[i] == label) return values_[i];
  // A new label: this row gets labels of its own.
  auto own =
      labels_ ? std::make_shared<std::vector<std::string>>(*labels_) : std::make_shared<std::vector<std::string>>();
  // The copy matters because other rows may point to the same list: a label added there would
  // leave them with more labels than values, and Get could read past their end. The label and the
  // empty value are appended together to keep both lists the same length.
  own->emplace_back(label);
  labels_ = std::move(own);
  values_.emplace_back();
  // The reference holds only until another new label is added to this row, since the vector may
  // then move its texts.
  return values_.back();
}

}  // namespace tarvik::service::lapbul
