// The lookups of Form 12: fees, pledged deposits, rollovers, the regency and
// city reference and the report's default location. None fails: a missing table
// or a failed read gives an empty or shorter result.
#include <algorithm>
#include <cmath>
#include <set>

#include "internal/service/lapbul/deposit_asset_workers.h"
#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/lapbul/packed_rows.h"
#include "internal/service/report/table_index.h"
#include "pkg/text/text.h"
#include "pkg/utils/pqa.h"
#include "pkg/database/table_names.h"

namespace tarvik::service::lapbul {
namespace {

// IN lists are bound one marker per value, split so no statement grows unbounded.
constexpr size_t kInListSlice = 1000;

// Sends one statement per slice: 2,500 values become lists of 1,000, 1,000 and 500. The `before`
// arguments are bound ahead of the list, so their markers belong in `head`, and `tail` must hold
// none. A failed slice ends the loop, but rows already handed to `each` stay with the caller,
// which is how a result can come out shorter. No values means no statement.
template <class Fn>
void QueryInSlices(database::Executor& db, const std::string& head, const std::string& tail,
                   const std::vector<std::string>& values, const std::vector<database::Param>& before, const Fn& each) {
  for (size_t start = 0; start < values.size(); start += kInListSlice) {
    size_t n = std::min(kInListSlice, values.size() - start);
    std::vector<database::Param> args = before;
    for (size_t i = 0; i < n; ++i) args.emplace_back(values[start + i]);
    auto st = db.QueryEachV(head + "(" + detail::Markers(n) + ")" + tail, args, [&](const database::Row& r) {
      each(r);
      return true;
    });
    if (!st) return;
  }
}

}  // namespace

// The net per account is class 1 less class 2 over all postings up to the date, fee and cashback
// together: fees of 500 less 100 and a cashback of 50 give 450.
std::map<std::string, double> LoadBiayaDeposito(database::Executor& db, const report::DbContext& ctx,
                                                const std::string& date) {
  // A lookup never fails Form 12: a missing table or column gives its defaults.
  database::ExpectFailures lookup_never_fails;
  std::map<std::string, double> out;
  if (!CheckTableExists(db, ctx.main_name, "dep_accru_fee")) return out;
  auto st = db.QueryEach(
      "SELECT no_rekening, "
      "SUM(CASE WHEN FLOOR(my_kode_trans/100) = 1 THEN fee_dep ELSE 0 END) - "
      "SUM(CASE WHEN FLOOR(my_kode_trans/100) = 2 THEN fee_dep ELSE 0 END) AS fee, "
      "SUM(CASE WHEN FLOOR(my_kode_trans/100) = 1 THEN cashback ELSE 0 END) - "
      "SUM(CASE WHEN FLOOR(my_kode_trans/100) = 2 THEN cashback ELSE 0 END) AS cashback FROM " +
          detail::Core(ctx, "dep_accru_fee") + " WHERE tgl_trans <= ? GROUP BY no_rekening",
      [&](const database::Row& r) {
        std::string rek = r["no_rekening"].Text();
        // Both parts are added before the single rounding, so 10.3 and 10.3 give 21, where
        // rounding each would give 20.
        if (!rek.empty()) out[rek] = std::round(r["fee"].AsDouble() + r["cashback"].AsDouble());
        return true;
      },
      date);
  // Rows may have been stored before the read failed. Clearing them gives the caller either the
  // whole map or an empty one, not fees for some accounts only.
  if (!st) out.clear();
  return out;
}

namespace {

// Ties a pledged deposit (noRek) to the collateral record (agunanID) and to the loan it secures
// (kreditNorek). The last two are the keys for the transaction and balance lookups.
struct GadaiDeposito {
  std::string noRek, agunanID, kreditNorek;
  double saldoBlokir = 0;
};

// The deposits pledged as collateral with a blocked balance; none when unreadable.
std::vector<GadaiDeposito> BacaGadaiDeposito(database::Executor& db, const report::DbContext& ctx) {
  std::vector<GadaiDeposito> pledges;
  // The filter guarantees a deposit number and a positive blocked balance. The collateral id and
  // the loan number may still be empty, so LoadAgunanDeposito tests those before asking for them.
  auto st = db.QueryEach("SELECT norek_dep_agunan, agunan_id, no_rekening_agunan, saldo_blokir_dep_agunan FROM " +
                             detail::Core(ctx, "kre_agunan") +
                             " WHERE norek_dep_agunan IS NOT NULL AND norek_dep_agunan <> '' AND "
                             "saldo_blokir_dep_agunan > 0",
                         [&](const database::Row& r) {
                           pledges.push_back({r["norek_dep_agunan"].Text(), r["agunan_id"].Text(),
                                              r["no_rekening_agunan"].Text(), r["saldo_blokir_dep_agunan"].AsDouble()});
                           return true;
                         });
  // A partly read list is dropped as a whole, and LoadAgunanDeposito then returns an empty map.
  if (!st) return {};
  return pledges;
}

// The code of each collateral's latest transaction up to the date; on one day the higher id_trans wins.
std::map<std::string, std::string> KodeTransTerakhir(database::Executor& db, const report::DbContext& ctx,
                                                     const std::string& date, const std::set<std::string>& id_set) {
  std::map<std::string, std::string> codes;
  if (id_set.empty() || !CheckTableExists(db, ctx.main_name, "kre_data_agunan_trans")) return codes;
  std::vector<std::string> ids(id_set.begin(), id_set.end());
  struct Trans {
    std::string tgl;
    int64_t id = 0;
    std::string kode;
  };
  // The statement has no ORDER BY, so the latest transaction is picked while reading, with the
  // best row so far held here per collateral.
  std::map<std::string, Trans> latest;
  QueryInSlices(db,
                "SELECT agunan_id, kode_trans, tgl_trans, id_trans FROM " + detail::Core(ctx, "kre_data_agunan_trans") +
                    " WHERE tgl_trans <= ? AND agunan_id IN ",
                "", ids, {date}, [&](const database::Row& r) {
                  std::string id = r["agunan_id"].Text();
                  if (id.empty()) return;
                  Trans t{r["tgl_trans"].Text(), r["id_trans"].AsInt(), r["kode_trans"].Text()};
                  auto it = latest.find(id);
                  // Dates are compared as text, which gives the right order only for year-first
                  // text of fixed width. With 2024-03-05 and id 7 held, a row of the same day with
                  // id 9 replaces it, while 2024-03-04 with id 12 does not.
                  if (it == latest.end() || t.tgl > it->second.tgl || (t.tgl == it->second.tgl && t.id > it->second.id))
                    latest[id] = t;
                });
  for (auto& [id, t] : latest) codes[id] = t.kode;
  return codes;
}

// The month-end balance of each secured loan, from the daily history or the month's snapshot.
std::map<std::string, double> BakiDebetDijamin(database::Executor& db, const report::DbContext& ctx,
                                               const std::string& date, const std::string& yymmdd,
                                               const std::string& metode, bool gen2,
                                               const std::set<std::string>& loan_set) {
  // Loans that are not found are simply absent from the map; the caller treats them like loans
  // without a balance.
  std::map<std::string, double> balances;
  if (loan_set.empty()) return balances;
  std::vector<std::string> loans(loan_set.begin(), loan_set.end());
  auto keep = [&](const database::Row& r) {
    std::string rek = r["no_rekening"].Text();
    if (!rek.empty()) balances[rek] = r["baki_debet"].AsDouble();
  };
  if (gen2) {
    // This branch does not fall back to the monthly snapshot: without kredit_history the map stays
    // empty, and no pledge is reported.
    if (CheckTableExists(db, ctx.main_name, "kredit_history"))
      QueryInSlices(db,
                    "SELECT no_rekening, baki_debet FROM " + detail::Core(ctx, "kredit_history") +
                        " WHERE tanggal = ? AND no_rekening IN ",
                    "", loans, {date}, keep);
    return balances;
  }
  const std::string name = "kredit_" + yymmdd;
  // Not cached: a month's snapshot may be made while the server runs.
  auto exists = [&](const std::string& schema) {
    // A failed check counts as no table, because the result is true only for a row with a count
    // above zero.
    auto row = db.QueryRow("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
                           schema, database::TableName(schema, name));
    return row && *row && (**row)[0].AsInt() > 0;
  };
  // A snapshot in either schema is enough to try the read; which of them is used is settled by
  // `metode`. The index is ensured before the slices run, since each of them searches by account
  // number.
  if (exists(ctx.main_name) || exists(ctx.main_name + "_re")) {
    // Each slice of loans is looked up by account.
    report::EnsureAccountIndex(db, {detail::SnapshotSchema(ctx, metode), name}, "LAPBUL", "Form 12");
    // No date is bound here, unlike the history read, because the table's own name carries the
    // month.
    QueryInSlices(db,
                  "SELECT no_rekening, baki_debet FROM " + detail::SnapshotTable(ctx, metode, "kredit", yymmdd) +
                      " WHERE no_rekening IN ",
                  "", loans, {}, keep);
  }
  return balances;
}

}  // namespace

// The pledges are read first, so that the two further lookups ask only for the collateral and
// loans they name; the three results are then joined in memory. An entry needs a loan that still
// has a balance, while a missing transaction code does not drop it.
std::map<std::string, AgunanDepData> LoadAgunanDeposito(database::Executor& db, const report::DbContext& ctx,
                                                        const std::string& date, const std::string& yymmdd,
                                                        const std::string& variant, const std::string& metode) {
  // A lookup never fails Form 12: a missing table or column gives its defaults.
  database::ExpectFailures lookup_never_fails;
  std::map<std::string, AgunanDepData> out;
  const bool gen2 = utils::IsPQAGen2(nullptr, "", {variant});
  if (!CheckTableExists(db, ctx.main_name, "kre_agunan")) return out;

  const std::vector<GadaiDeposito> pledges = BacaGadaiDeposito(db, ctx);
  if (pledges.empty()) return out;
  // Sets make a loan or collateral shared by several pledges be asked for once, and empty keys
  // never reach the IN lists.
  std::set<std::string> id_set, loan_set;
  for (const auto& p : pledges) {
    if (!p.agunanID.empty()) id_set.insert(p.agunanID);
    if (!p.kreditNorek.empty()) loan_set.insert(p.kreditNorek);
  }
  const auto codes = KodeTransTerakhir(db, ctx, date, id_set);
  const auto balances = BakiDebetDijamin(db, ctx, date, yymmdd, metode, gen2, loan_set);

  for (const auto& p : pledges) {
    auto b = balances.find(p.kreditNorek);
    // A loan missing from the balances is treated like one paid off. The deposit then gets no
    // entry from this pledge, even though its blocked balance is above zero.
    if (b == balances.end() || b->second <= 0) continue;
    AgunanDepData d;
    d.agunanID = p.agunanID;
    d.kreditNorek = p.kreditNorek;
    d.saldoBlokir = p.saldoBlokir;
    // Without a transaction up to the date, kodeTrans keeps the default of AgunanDepData.
    if (auto c = codes.find(p.agunanID); c != codes.end()) d.kodeTrans = c->second;
    d.bakiDebet = b->second;
    // The map holds one pledge per deposit: a later one that passes the balance test replaces the
    // earlier, and blocked balances are not added up.
    out[p.noRek] = d;
  }
  return out;
}

// Works in two passes: new terms registered by the date, then former terms for accounts the first
// pass did not find. The second serves renewals made after the date: for a deposit renewed on
// 2024-05-10 and a report of 2024-04-30, the new term is too late, but the former one was already
// running.
std::map<std::string, PerpanjanganDepData> LoadPerpanjanganMap(database::Executor& db, const report::DbContext& ctx,
                                                               const std::string& date) {
  // A lookup never fails Form 12: a missing table or column gives its defaults.
  database::ExpectFailures lookup_never_fails;
  std::map<std::string, PerpanjanganDepData> out;
  if (!CheckTableExists(db, ctx.main_name, "dep_history_perpanjangan")) return out;
  const std::string table = detail::Core(ctx, "dep_history_perpanjangan");
  // Optional, inside the lookup's ExpectFailures: a core without these columns gets no renewal dates, and
  // Form 12 takes each deposit's own dates, as it does without the table.
  (void)db.QueryEach(
      "SELECT no_rekening, tgl_registrasi_baru, tgl_jt_baru FROM " + table +
          " WHERE tgl_registrasi_baru <= ? AND no_rekening IS NOT NULL AND no_rekening <> '' "
          "ORDER BY tgl_registrasi_baru ASC",
      [&](const database::Row& r) {
        std::string rek = r["no_rekening"].Text();
        // Rows come in ascending order of registration and each overwrites the one before, so the
        // latest renewal up to the date remains. Without the ORDER BY the result would depend on
        // the order of reading.
        if (!rek.empty()) out[rek] = {DigitsDate(r["tgl_registrasi_baru"].Text()), DigitsDate(r["tgl_jt_baru"].Text())};
        return true;
      },
      date);
  std::set<std::string> old_seen;
  // The former terms, optional in the same way: missing columns leave the renewals found above.
  (void)db.QueryEach(
      "SELECT no_rekening, tgl_registrasi_lama, tgl_jt_lama FROM " + table +
          " WHERE tgl_registrasi_lama <= ? AND no_rekening IS NOT NULL AND no_rekening <> '' "
          "ORDER BY tgl_registrasi_lama ASC",
      [&](const database::Row& r) {
        std::string rek = r["no_rekening"].Text();
        // An account with a new term from the first pass must keep it, so the former term is
        // skipped.
        if (rek.empty() || out.count(rek)) return true;
        out[rek] = {DigitsDate(r["tgl_registrasi_lama"].Text()), DigitsDate(r["tgl_jt_lama"].Text())};
        return true;
      },
      date);
  return out;
}

// Does the two-step search for the given accounts alone instead of the whole table. The result is
// keyed by CollationKey, not by the account as written, so callers must look up with CollationKey
// too.
std::map<std::string, PerpanjanganDepData> LoadPerpanjanganAccounts(database::Executor& db,
                                                                    const report::DbContext& ctx,
                                                                    const std::vector<std::string>& accounts,
                                                                    const std::string& date) {
  // A lookup never fails Form 12: a missing table or column gives its defaults.
  database::ExpectFailures lookup_never_fails;
  std::map<std::string, PerpanjanganDepData> out;
  if (accounts.empty() || !CheckTableExists(db, ctx.main_name, "dep_history_perpanjangan")) return out;
  const std::string table = detail::Core(ctx, "dep_history_perpanjangan");
  std::vector<std::string> ask = accounts;
  // The pair of new-term columns has to come first: the second round asks only for accounts still
  // unanswered, which gives a new term precedence over a former one.
  for (const auto& [reg, jt] :
       {std::pair{"tgl_registrasi_baru", "tgl_jt_baru"}, std::pair{"tgl_registrasi_lama", "tgl_jt_lama"}}) {
    if (ask.empty()) break;
    std::map<std::string, std::pair<std::string, std::string>> latest;  // by CollationKey
    QueryInSlices(db,
                  "SELECT no_rekening, " + std::string(reg) + " AS r, " + jt + " AS j FROM " + table + " WHERE " + reg +
                      " <= ? AND no_rekening IN ",
                  "", ask, {date}, [&](const database::Row& r) {
                    std::string registered = r["r"].Text();
                    // A row without a registration date cannot be ranked against the others, so it
                    // is left out.
                    if (registered.empty()) return;
                    auto [it, added] =
                        latest.try_emplace(CollationKey(r["no_rekening"].Text()), registered, r["j"].Text());
                    // try_emplace leaves an existing entry untouched, so a later registration is
                    // put in by hand here. On equal dates the row read first stays.
                    if (!added && registered > it->second.first) it->second = {registered, r["j"].Text()};
                  });
    // Conversion to digits waits until the round is over, because the comparison above works on
    // the dates as read.
    for (const auto& [key, term] : latest) out[key] = {DigitsDate(term.first), DigitsDate(term.second)};
    // The match uses CollationKey because the database may return an account in a spelling that
    // differs from the one asked for. An answered account left in the list could have its new term
    // overwritten by the former one in the next round.
    std::erase_if(ask, [&](const std::string& a) { return out.count(CollationKey(a)) > 0; });
  }
  return out;
}

// Maps each code to its description; rows without a code are skipped, as they could not be looked
// up.
std::map<std::string, std::string> LoadLokasiMap(database::Executor& db, const report::DbContext& ctx) {
  // A lookup never fails Form 12: a missing table or column gives its defaults.
  database::ExpectFailures lookup_never_fails;
  std::map<std::string, std::string> out;
  if (!CheckTableExists(db, ctx.main_name, "lbi_ref_24_kabupatenkota")) return out;
  auto st = db.QueryEach("SELECT sandi, deskripsi FROM " + detail::Core(ctx, "lbi_ref_24_kabupatenkota"),
                         [&](const database::Row& r) {
                           std::string sandi = r["sandi"].Text();
                           if (!sandi.empty()) out[sandi] = r["deskripsi"].Text();
                           return true;
                         });
  // As with the fees, a read that breaks off gives an empty map, not a partial list of places.
  if (!st) out.clear();
  return out;
}

// The value comes from the lbi_2018_00 table under the same prefix, so that form has to be filled
// before this call for its location to be used. A failed read, an empty table and an empty value
// all end in "9999".
std::string GetLokasiDefault(database::Executor& db, const report::DbContext& ctx, const std::string& prefix) {
  // A lookup never fails Form 12: a missing table or column gives its defaults.
  database::ExpectFailures lookup_never_fails;
  auto row =
      db.QueryRow("SELECT dati_II_bpr FROM " + LapbulLifecycle().ReportTable(ctx, prefix, "lbi_2018_00") + " LIMIT 1");
  if (row && *row) {
    std::string v = (**row)[0].Text();
    if (!v.empty()) return v;
  }
  return "9999";
}

}  // namespace tarvik::service::lapbul
