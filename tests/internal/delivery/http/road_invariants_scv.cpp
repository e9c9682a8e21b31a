// The SCV report 202401_0 against the core, after its update: the deposits
// with a balance at the month end, their joint owners, the customers who hold
// one of them, and those customers' loans. The demo bank sets no account
// prefixes and leaves channelled loans out (its default), as read below.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/internal/delivery/http/road_checks.h"
#include "tests/internal/delivery/http/road_invariants.h"

namespace tarvik::road {
namespace road_scv {

using database::Qualified;

constexpr const char* kPrefix = "202401_0";
constexpr const char* kMonthEnd = "2024-01-31";
constexpr const char* kSix = "240131";
constexpr int kMostJointEntries = 20;

// A number or name as the report writes it: only letters, digits, blanks and , . - ' / ( ) kept.
std::string Clean(const std::string& expr) {
  return "TRIM(REGEXP_REPLACE(COALESCE(" + expr + ", ''), '[^A-Za-z0-9 ,.()''/-]', ''))";
}

std::string Core(const Bank& bank, const std::string& table) { return Qualified(bank.main, table); }
std::string Report(const Bank& bank, const std::string& table) {
  return Qualified(bank.reporting, std::string(kPrefix) + "_" + table);
}

// Balances at the month end: the daily history of that day, or the first
// generation's dated table in the snapshot database. `column` names the
// balance, `base` the account kind and `dated` the first generation's table.
Sql MonthEnd(const Bank& bank, const std::string& base, const std::string& dated, const std::string& column) {
  if (bank.first_generation)
    return {"SELECT d.no_rekening, d." + column + " AS saldo FROM " + Snapshot(bank, dated + "_" + kSix, "d"), {}};
  return {"SELECT d.no_rekening, d." + column + " AS saldo FROM " + Core(bank, base + "_history") +
              " d WHERE d.tanggal = ?",
          {kMonthEnd}};
}

// A work table of the check in the core database, `road_scv_<name>`: a derived
// table joined to others is searched per row, and MariaDB evaluates a CTE once
// per reference, so at thousands of accounts each figure is kept once, keyed.
std::string Work(const Bank& bank, const std::string& name) { return Qualified(bank.main, "road_scv_" + name); }

// Keeps `select` as the work table `name`, with an index on each of `keys`
// (a text column indexed by its first characters).
bool Keep(const Bank& bank, const std::string& name, const Sql& select, const std::vector<std::string>& keys) {
  const std::string table = Work(bank, name);
  auto made = bank.db.Exec("DROP TABLE IF EXISTS " + table);
  if (made) made = bank.db.ExecV("CREATE TABLE " + table + " AS " + select.text, select.args);
  if (!made) {
    ADD_FAILURE() << "SCV " << name << ": " << made.error().Message() << "\n" << select.text;
    return false;
  }
  for (const auto& key : keys) {
    auto type = bank.db.QueryRow(
        "SELECT DATA_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND COLUMN_NAME = ?",
        bank.main, database::TableName(bank.main, "road_scv_" + name), key);
    const bool text = type && *type && (**type)[0].Text().find("text") != std::string::npos;
    auto keyed = bank.db.Exec("ALTER TABLE " + table + " ADD KEY (" + database::Quote(key) + (text ? "(100))" : ")"));
    if (!keyed) {
      ADD_FAILURE() << "SCV " << name << " key " << key << ": " << keyed.error().Message();
      return false;
    }
  }
  return true;
}

const char* const kWorkTables[] = {"loans", "written_off", "tabung", "deposito",   "holders",
                                   "dn",    "sav",         "other",  "others",     "owners",
                                   "joint", "known",       "cust",   "kept_joint", "kew"};

// The figures every check reads, each kept as a work table: `cust` the
// customers the report keeps, `sav` the deposits, `kept_joint` the joint
// owners' shares, `kew` the obligations. False (the test failed) when one
// could not be made.
bool Prelude(const Bank& bank) {
  const std::string kredit = Core(bank, "kredit"), nasabah = Core(bank, "nasabah");
  const std::string channel = "(k.kode_chanelling IS NULL OR k.kode_chanelling IN ('', '000'))";
  auto W = [&](const std::string& name) { return Work(bank, name); };
  // The month-end balances of each account kind.
  if (!Keep(bank, "loans", MonthEnd(bank, "kredit", "kredit", "baki_debet"), {"no_rekening"}) ||
      !Keep(bank, "written_off", MonthEnd(bank, "kredit", "debius", "saldo_debius"), {"no_rekening"}))
    return false;
  std::string holders = "SELECT k.nasabah_id AS nid FROM " + kredit + " k JOIN " + W("loans") +
                        " b ON b.no_rekening = k.no_rekening WHERE b.saldo > 0 AND " + channel +
                        " UNION SELECT k.nasabah_id FROM " + kredit + " k JOIN " + W("written_off") +
                        " b ON b.no_rekening = k.no_rekening WHERE b.saldo > 0 AND " + channel;
  std::string deposits;
  for (const auto& [base, kind] : {std::pair{"tabung", "TAB"}, std::pair{"deposito", "DEP"}}) {
    if (!Keep(bank, base, MonthEnd(bank, base, base, "saldo_akhir"), {"no_rekening"})) return false;
    holders += " UNION SELECT t.nasabah_id FROM " + Core(bank, base) + " t JOIN " + W(base) +
               " b ON b.no_rekening = t.no_rekening WHERE b.saldo > 0";
    deposits += std::string(deposits.empty() ? "" : " UNION ALL ") + "SELECT " + Clean("t.no_rekening") + " AS rek, '" +
                kind + "' AS jenis, COALESCE(NULLIF(" + Clean("t.nasabah_id") +
                ", ''), '1') AS cif, ROUND(b.saldo) AS saldo, COALESCE(t.joint_account, '') AS joint FROM " +
                Core(bank, base) + " t JOIN " + nasabah + " n ON n.nasabah_id = t.nasabah_id JOIN " + W(base) +
                " b ON b.no_rekening = t.no_rekening WHERE b.saldo > 0";
  }
  // The first entry of a joint list is not an owner; the holder counts once.
  std::string places = "SELECT 2 AS n";
  for (int i = 3; i <= kMostJointEntries; ++i) places += " UNION ALL SELECT " + std::to_string(i);
  std::string obligations;
  for (const auto& [balance, kind] : {std::pair{"loans", ""}, std::pair{"written_off", "H"}}) {
    obligations += std::string(obligations.empty() ? "" : " UNION ALL ") + "SELECT " + Clean("k.no_rekening") +
                   " AS rek, " + Clean("n.nasabah_id") + " AS cif, '" + kind +
                   "' AS kind, ROUND(b.saldo) AS saldo FROM " + W(balance) + " b JOIN " + kredit +
                   " k ON k.no_rekening = b.no_rekening AND " + channel + " JOIN " + nasabah +
                   " n ON n.nasabah_id = k.nasabah_id WHERE b.saldo > 0";
  }
  const std::string entry = Clean("SUBSTRING_INDEX(SUBSTRING_INDEX(s.joint, ';', p.n), ';', -1)");
  const std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> steps = {
      {"holders", holders, {"nid"}},
      // The customers with a balance anywhere (the customer task's list).
      {"dn",
       "SELECT DISTINCT " + Clean("c.nasabah_id") + " AS cif FROM " + nasabah +
           " c WHERE c.nasabah_id IN (SELECT h.nid FROM " + W("holders") + " h) AND " + Clean("c.nasabah_id") +
           " <> ''",
       {"cif"}},
      {"sav", deposits, {"rek", "cif"}},
      // The other owners of each joint deposit; the shares split 100 evenly, the holder taking the rest.
      {"other",
       "SELECT DISTINCT s.rek, " + entry + " AS cif FROM " + W("sav") + " s JOIN (" + places +
           ") p ON p.n <= 1 + LENGTH(s.joint) - LENGTH(REPLACE(s.joint, ';', ''))",
       {"rek"}},
      {"others",
       "SELECT o.rek, o.cif FROM " + W("other") + " o JOIN " + W("sav") +
           " s ON s.rek = o.rek WHERE o.cif <> '' AND o.cif <> s.cif",
       {"rek"}},
      {"owners", "SELECT o.rek, COUNT(*) + 1 AS n FROM " + W("others") + " o GROUP BY o.rek", {"rek"}},
      {"joint",
       "SELECT s.rek, s.cif, 100 - FLOOR(100 / w.n) * (w.n - 1) AS persen FROM " + W("sav") + " s JOIN " + W("owners") +
           " w ON w.rek = s.rek UNION ALL SELECT o.rek, o.cif, FLOOR(100 / w.n) FROM " + W("others") + " o JOIN " +
           W("owners") + " w ON w.rek = o.rek",
       {"cif"}},
      // Joint owners join the customers from the core; owners it does not know are dropped, and customers
      // without a deposit or a share of one go.
      {"known",
       "SELECT dn.cif FROM " + W("dn") + " dn UNION SELECT " + Clean("c.nasabah_id") + " FROM " + nasabah +
           " c WHERE c.nasabah_id IN (SELECT j.cif FROM " + W("joint") + " j)",
       {"cif"}},
      {"kept_joint",
       "SELECT j.rek, j.cif, j.persen FROM " + W("joint") + " j WHERE j.cif IN (SELECT kn.cif FROM " + W("known") +
           " kn)",
       {"cif"}},
      {"cust",
       "SELECT kn.cif FROM " + W("known") + " kn WHERE kn.cif IN (SELECT s.cif FROM " + W("sav") +
           " s) OR kn.cif IN (SELECT j.cif FROM " + W("kept_joint") + " j)",
       {"cif"}},
      {"kew", obligations, {"cif"}},
  };
  for (const auto& [name, select, keys] : steps)
    if (!Keep(bank, name, Sql{select, {}}, keys)) return false;
  return true;
}

}  // namespace road_scv

void CheckScv(const Bank& bank) {
  using road_scv::Report;
  using road_scv::Work;
  struct Drop {
    const Bank& bank;
    ~Drop() {
      for (const char* name : road_scv::kWorkTables) (void)bank.db.Exec("DROP TABLE IF EXISTS " + Work(bank, name));
    }
  } drop{bank};
  if (!road_scv::Prelude(bank)) return;
  // A customer stays when he holds a deposit or owns part of a joint one.
  ExpectSameRows(bank, "SCV nasabah: every customer who holds or jointly owns a deposit with a balance, once",
                 {"SELECT c.cif AS k, NULL AS v FROM " + Work(bank, "cust") + " c", {}},
                 {"SELECT t.cif AS k, NULL AS v FROM " + Report(bank, "scv_nasabah") + " t", {}});
  ExpectSameRows(bank, "SCV simpanan: every savings account and time deposit with a balance, with its balance",
                 {"SELECT " + Key({"s.rek", "s.jenis", "s.cif"}) + " AS k, " + Money("s.saldo") + " AS v FROM " +
                      Work(bank, "sav") + " s",
                  {}},
                 {"SELECT " + Key({"t.no_rekening", "t.jenis_simpanan", "t.cif"}) + " AS k, " + Money("t.saldo") +
                      " AS v FROM " + Report(bank, "scv_simpanan") + " t",
                  {}});
  ExpectSameRows(bank, "SCV simpanan_joint: every owner of a joint deposit who is a customer, with the share",
                 {"SELECT " + Key({"j.rek", "j.cif"}) + " AS k, " + Money("j.persen") + " AS v FROM " +
                      Work(bank, "kept_joint") + " j",
                  {}},
                 {"SELECT " + Key({"t.no_rekening", "t.cif"}) + " AS k, " + Money("t.persen_kepemilikan") +
                      " AS v FROM " + Report(bank, "scv_simpanan_joint") + " t",
                  {}});
  // Written-off balances are reported beside the loan's balance, under collectibility H.
  ExpectSameRows(bank, "SCV kewajiban: every loan and written-off balance of a reported customer, with its balance",
                 {"SELECT " + Key({"o.rek", "o.cif", "o.kind"}) + " AS k, " + Money("o.saldo") + " AS v FROM " +
                      Work(bank, "kew") + " o WHERE o.cif IN (SELECT c.cif FROM " + Work(bank, "cust") + " c)",
                  {}},
                 {"SELECT " + Key({"t.no_rekening", "t.cif", "IF(t.kolek = 'H', 'H', '')"}) + " AS k, " +
                      Money("t.baki_debet") + " AS v FROM " + Report(bank, "scv_kewajiban") + " t",
                  {}});
}

}  // namespace tarvik::road
