// The SCV report 202401_0 against the core, after its update: the deposits
// with a balance at the month end, their joint owners, the customers who hold
// one of them, and those customers' loans. The demo bank sets no account
// prefixes and leaves channelled loans out (its default), as read below.
#include <gtest/gtest.h>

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

// The figures every check reads: `cust` the customers the report keeps, `sav`
// the deposits, `kept_joint` the joint owners' shares, `kew` the obligations.
Sql Prelude(const Bank& bank) {
  const std::string kredit = Core(bank, "kredit"), nasabah = Core(bank, "nasabah");
  const std::string channel = "(k.kode_chanelling IS NULL OR k.kode_chanelling IN ('', '000'))";
  const Sql loans = MonthEnd(bank, "kredit", "kredit", "baki_debet");
  const Sql written_off = MonthEnd(bank, "kredit", "debius", "saldo_debius");
  Sql holders = "SELECT k.nasabah_id AS nid FROM " + kredit + " k JOIN (" + loans +
                ") b ON b.no_rekening = k.no_rekening WHERE b.saldo > 0 AND " + channel +
                " UNION SELECT k.nasabah_id FROM " + kredit + " k JOIN (" + written_off +
                ") b ON b.no_rekening = k.no_rekening WHERE b.saldo > 0 AND " + channel;
  Sql deposits;
  for (const auto& [base, kind] : {std::pair{"tabung", "TAB"}, std::pair{"deposito", "DEP"}}) {
    const Sql balance = MonthEnd(bank, base, base, "saldo_akhir");
    holders = holders + " UNION SELECT t.nasabah_id FROM " + Core(bank, base) + " t JOIN (" + balance +
              ") b ON b.no_rekening = t.no_rekening WHERE b.saldo > 0";
    deposits = deposits + (deposits.text.empty() ? "" : " UNION ALL ") + "SELECT " + Clean("t.no_rekening") +
               " AS rek, '" + kind + "' AS jenis, COALESCE(NULLIF(" + Clean("t.nasabah_id") +
               ", ''), '1') AS cif, ROUND(b.saldo) AS saldo, COALESCE(t.joint_account, '') AS joint FROM " +
               Core(bank, base) + " t JOIN " + nasabah + " n ON n.nasabah_id = t.nasabah_id JOIN (" + balance +
               ") b ON b.no_rekening = t.no_rekening WHERE b.saldo > 0";
  }
  // The first entry of a joint list is not an owner; the holder counts once.
  std::string places = "SELECT 2 AS n";
  for (int i = 3; i <= kMostJointEntries; ++i) places += " UNION ALL SELECT " + std::to_string(i);
  Sql obligations;
  for (const auto& [column, kind] : {std::pair{"baki_debet", ""}, std::pair{"saldo_debius", "H"}}) {
    const Sql balance = column == std::string("baki_debet") ? loans : written_off;
    obligations = obligations + (obligations.text.empty() ? "" : " UNION ALL ") + "SELECT " + Clean("k.no_rekening") +
                  " AS rek, " + Clean("n.nasabah_id") + " AS cif, '" + kind +
                  "' AS kind, ROUND(b.saldo) AS saldo FROM (" + balance + ") b JOIN " + kredit +
                  " k ON k.no_rekening = b.no_rekening AND " + channel + " JOIN " + nasabah +
                  " n ON n.nasabah_id = k.nasabah_id WHERE b.saldo > 0";
  }
  const std::string entry = Clean("SUBSTRING_INDEX(SUBSTRING_INDEX(s.joint, ';', p.n), ';', -1)");
  return "WITH holders AS (" + holders + "), " +
         // The customers with a balance anywhere (the customer task's list).
         "dn AS (SELECT DISTINCT " + Clean("c.nasabah_id") + " AS cif FROM " + nasabah +
         " c WHERE c.nasabah_id IN (SELECT h.nid FROM holders h) AND " + Clean("c.nasabah_id") + " <> ''), " +
         "sav AS (" + deposits + "), " +
         // The other owners of each joint deposit; the shares split 100 evenly, the holder taking the rest.
         "other AS (SELECT DISTINCT s.rek, " + entry + " AS cif FROM sav s JOIN (" + places +
         ") p ON p.n <= 1 + LENGTH(s.joint) - LENGTH(REPLACE(s.joint, ';', ''))), "
         "others AS (SELECT o.rek, o.cif FROM other o JOIN sav s ON s.rek = o.rek WHERE o.cif <> '' AND o.cif <> "
         "s.cif), "
         "owners AS (SELECT o.rek, COUNT(*) + 1 AS n FROM others o GROUP BY o.rek), "
         "joint AS (SELECT s.rek, s.cif, 100 - FLOOR(100 / w.n) * (w.n - 1) AS persen FROM sav s JOIN owners w ON "
         "w.rek = s.rek UNION ALL SELECT o.rek, o.cif, FLOOR(100 / w.n) FROM others o JOIN owners w ON w.rek = o.rek), "
         // Joint owners join the customers from the core; owners it does not know are dropped, and customers
         // without a deposit or a share of one go.
         "known AS (SELECT dn.cif FROM dn UNION SELECT " +
         Clean("c.nasabah_id") + " FROM " + nasabah +
         " c WHERE c.nasabah_id IN (SELECT j.cif FROM joint j)), "
         "kept_joint AS (SELECT j.rek, j.cif, j.persen FROM joint j WHERE j.cif IN (SELECT kn.cif FROM known kn)), "
         "cust AS (SELECT kn.cif FROM known kn WHERE kn.cif IN (SELECT s.cif FROM sav s) OR kn.cif IN (SELECT j.cif "
         "FROM kept_joint j)), "
         "kew AS (" +
         obligations + ") ";
}

}  // namespace road_scv

void CheckScv(const Bank& bank) {
  using road_scv::Report;
  const Sql prelude = road_scv::Prelude(bank);
  // A customer stays when he holds a deposit or owns part of a joint one.
  ExpectSameRows(bank, "SCV nasabah: every customer who holds or jointly owns a deposit with a balance, once",
                 prelude + "SELECT c.cif AS k, NULL AS v FROM cust c",
                 {"SELECT t.cif AS k, NULL AS v FROM " + Report(bank, "scv_nasabah") + " t", {}});
  ExpectSameRows(
      bank, "SCV simpanan: every savings account and time deposit with a balance, with its balance",
      prelude + "SELECT " + Key({"s.rek", "s.jenis", "s.cif"}) + " AS k, " + Money("s.saldo") + " AS v FROM sav s",
      {"SELECT " + Key({"t.no_rekening", "t.jenis_simpanan", "t.cif"}) + " AS k, " + Money("t.saldo") + " AS v FROM " +
           Report(bank, "scv_simpanan") + " t",
       {}});
  ExpectSameRows(
      bank, "SCV simpanan_joint: every owner of a joint deposit who is a customer, with the share",
      prelude + "SELECT " + Key({"j.rek", "j.cif"}) + " AS k, " + Money("j.persen") + " AS v FROM kept_joint j",
      {"SELECT " + Key({"t.no_rekening", "t.cif"}) + " AS k, " + Money("t.persen_kepemilikan") + " AS v FROM " +
           Report(bank, "scv_simpanan_joint") + " t",
       {}});
  // Written-off balances are reported beside the loan's balance, under collectibility H.
  ExpectSameRows(bank, "SCV kewajiban: every loan and written-off balance of a reported customer, with its balance",
                 prelude + "SELECT " + Key({"o.rek", "o.cif", "o.kind"}) + " AS k, " + Money("o.saldo") +
                     " AS v FROM kew o WHERE o.cif IN (SELECT c.cif FROM cust c)",
                 {"SELECT " + Key({"t.no_rekening", "t.cif", "IF(t.kolek = 'H', 'H', '')"}) + " AS k, " +
                      Money("t.baki_debet") + " AS v FROM " + Report(bank, "scv_kewajiban") + " t",
                  {}});
}

}  // namespace tarvik::road
