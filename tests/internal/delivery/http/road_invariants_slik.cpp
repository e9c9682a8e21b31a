// The SLIK report 202401_0 against the core: which loans are reported, with
// which balance, and which debtors, guarantors, collaterals and statements
// belong to them. The statements read the core as the demo bank's settings
// make the report read it: no written-off-claims or charged-off pass, F06 kept
// apart from F01, M01 on, channelled loans left out of the second generation's
// list, and no paid-off SLIK report of January 2024.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <tuple>

#include "tests/internal/delivery/http/road_checks.h"
#include "tests/internal/delivery/http/road_invariants.h"

namespace tarvik::road {
namespace road_slik {

using database::Qualified;

constexpr const char* kPrefix = "202401_0";
constexpr const char* kMonthEnd = "2024-01-31";
constexpr const char* kMonthStart = "2024-01-01";
constexpr const char* kPrevMonthEnd = "2023-12-31";

// An account or customer number as the report writes it: points, hyphens,
// slashes and blanks removed.
std::string Clean(const std::string& expr) {
  return "TRIM(REPLACE(REPLACE(REPLACE(REPLACE(COALESCE(" + expr + ", ''), '.', ''), '-', ''), '/', ''), ' ', ''))";
}

std::string Core(const Bank& bank, const std::string& table) { return Qualified(bank.main, table); }
std::string Report(const Bank& bank, const std::string& segment) {
  return Qualified(bank.reporting, std::string(kPrefix) + "_" + segment);
}

// Loan balances at a month end: the daily history's last day up to it, or the
// first generation's dated table of that day.
Sql Balances(const Bank& bank, const std::string& day) {
  if (bank.first_generation) {
    const std::string six = day.substr(2, 2) + day.substr(5, 2) + day.substr(8, 2);
    return {"SELECT s.no_rekening, s.baki_debet FROM " + Snapshot(bank, "kredit_" + six, "s"), {}};
  }
  const std::string history = Core(bank, "kredit_history");
  return {"SELECT h.no_rekening, h.baki_debet FROM " + history + " h WHERE h.tanggal = (SELECT MAX(x.tanggal) FROM " +
              history + " x WHERE x.tanggal <= ?)",
          {day}};
}

// A channelled loan (its channelling code neither empty nor '000').
constexpr const char* kChannelled = "NOT (k.kode_chanelling IS NULL OR k.kode_chanelling IN ('', '000'))";

// The month's list of loans: those with a balance; the second generation leaves
// channelled loans out, as the setting says, and adds the unpaid zero-balance
// loans of the 500 types. The first generation's snapshot enters whole.
Sql Nominative(const Bank& bank, const std::string& day) {
  Sql sql = "SELECT k.no_rekening, b.baki_debet FROM " + Core(bank, "kredit") + " k JOIN (" + Balances(bank, day) +
            ") b ON b.no_rekening = k.no_rekening WHERE k.no_rekening <> ''";
  if (bank.first_generation) return sql + " AND b.baki_debet > 0";
  return sql + " AND NOT " + kChannelled +
         " AND (b.baki_debet > 0 OR (b.baki_debet = 0 AND FLOOR(k.type_kredit / 100) = 5 AND "
         "FLOOR(COALESCE(k.flag_pelunasan, 0)) = 0))";
}

// Every facility the report must hold, one row per loan: `rek` the core
// account, `acct` and `cif` the report's keys, `entity` (a company, D02),
// `baki` its balance, `seg` F01 or F06, `src` "stream" (this month's list) or
// "lunas" (listed last month, paid off since), and the loan's guarantor and
// charged-off mark. A stream loan without balance is reported only when it is
// of type 500, 510 or 520 and no repayment says "PELUNASAN".
Sql Facilities(const Bank& bank) {
  const std::string kredit = Core(bank, "kredit"), nasabah = Core(bank, "nasabah"), kretrans = Core(bank, "kretrans");
  const Sql current = Nominative(bank, kMonthEnd);
  Sql loans =
      "SELECT k.no_rekening AS rek, nm.baki_debet AS baki, IF(nm.baki_debet > 0 AND BINARY "
      "TRIM(COALESCE(k.slik_kode_jenis_kredit, '')) = 'P01', 'F06', 'F01') AS seg, 'stream' AS src FROM " +
      kredit + " k JOIN (" + current + ") nm ON nm.no_rekening = k.no_rekening JOIN " + nasabah +
      " n ON n.nasabah_id = k.nasabah_id WHERE nm.baki_debet <> 0 OR (k.type_kredit IN (500, 510, 520) AND NOT EXISTS "
      "(SELECT 1 FROM " +
      kretrans +
      " t WHERE t.no_rekening = k.no_rekening AND FLOOR(t.my_kode_trans / 100) = 3 AND "
      "UPPER(t.keterangan) LIKE 'PELUNASAN%'))";
  // Written off this month (code 800): not reported as paid off.
  Sql paid =
      "SELECT k.no_rekening, 0, IF(BINARY TRIM(COALESCE(k.jenis_fasilitas, '')) = '0600', 'F06', 'F01'), 'lunas' "
      "FROM " +
      kredit + " k JOIN (" + Nominative(bank, kPrevMonthEnd) + ") p ON p.no_rekening = k.no_rekening JOIN " + nasabah +
      " n ON n.nasabah_id = k.nasabah_id WHERE NOT EXISTS (SELECT 1 FROM (" + current +
      ") nm WHERE nm.no_rekening = k.no_rekening AND nm.baki_debet <> 0) AND NOT EXISTS (SELECT 1 FROM " + kretrans +
      " t WHERE t.no_rekening = k.no_rekening AND t.my_kode_trans = 800 AND " +
      Sql{"t.tgl_trans BETWEEN ? AND ?)", {kMonthStart, kMonthEnd}};
  return "SELECT f.rek, f.baki, f.seg, f.src, COALESCE(NULLIF(" + Clean("k.no_rekening_slik") + ", ''), " +
         Clean("k.no_rekening") + ") AS acct, COALESCE(NULLIF(" + Clean("n.no_cif_slik") + ", ''), " +
         Clean("n.nasabah_id") + ") AS cif, n.nasabah_id AS nid, " +
         "IF(BINARY TRIM(COALESCE(n.jenis_debitur, '')) = '1', 1, 0) AS entity, LEFT(" + Clean("n.no_id") +
         ", 25) AS nik, " +
         "TRIM(COALESCE(k.penjamin, '')) AS penjamin, LEFT(TRIM(COALESCE(k.identitas_penjamin, '')), 25) AS "
         "identitas, " +
         "TRUNCATE(COALESCE(k.debius, 0), 0) AS debius FROM (" + loans + " UNION ALL " + paid + ") f JOIN " + kredit +
         " k ON k.no_rekening = f.rek JOIN " + nasabah + " n ON n.nasabah_id = k.nasabah_id";
}

void CheckFacilities(const Bank& bank, const Sql& facilities) {
  for (const auto& [seg, table] : {std::tuple{"F01", "slik_f01"}, std::tuple{"F06", "slik_f06"}}) {
    Sql expected = "SELECT f.acct AS k, " + Money("MAX(f.baki)") + " AS v FROM (" + facilities + ") f WHERE f.seg = '" +
                   seg + "' GROUP BY f.acct";
    ExpectSameRows(
        bank,
        std::string("SLIK ") + seg +
            ": every loan with a balance at the month end, and every loan listed in December and paid off "
            "since (at 0), with its balance",
        expected,
        {"SELECT t.no_rekening AS k, " + Money("t.baki_debet") + " AS v FROM " + Report(bank, table) + " t", {}});
  }
  if (bank.first_generation) {
    // Channelled loans are the bank's own loans in the first generation.
    const Sql channelled = "SELECT f.rek, f.acct, f.baki FROM (" + facilities + ") f JOIN " + Core(bank, "kredit") +
                           " k ON k.no_rekening = f.rek WHERE f.baki > 0 AND " + kChannelled;
    auto n = bank.db.QueryV("SELECT COUNT(*) FROM (" + channelled.text + ") c", channelled.args);
    ASSERT_TRUE(n && !n->empty()) << (n ? "" : n.error().Message());
    EXPECT_GT((*n->begin())[0].AsInt(), 0) << "the first generation's demo holds no channelled loan with a balance";
    ExpectNoRows(bank, "SLIK F01: every first-generation channelled loan with a balance is reported",
                 "SELECT c.rek, c.acct, c.baki FROM (" + channelled +
                     ") c WHERE c.acct NOT IN (SELECT t.no_rekening FROM " + Report(bank, "slik_f01") +
                     " t UNION ALL SELECT t.no_rekening FROM " + Report(bank, "slik_f06") + " t)");
  }
  ExpectNoRows(bank, "SLIK F02: every joint facility belongs to a reported loan",
               "SELECT t.no_rekening FROM " + Report(bank, "slik_f02") +
                   " t WHERE t.no_rekening NOT IN (SELECT f.acct FROM (" + facilities + ") f)");
}

void CheckDebtors(const Bank& bank, const Sql& facilities) {
  ExpectSameRows(
      bank, "SLIK D01: every individual with a reported facility, once, with the identity number",
      "SELECT DISTINCT f.cif AS k, f.nik AS v FROM (" + facilities + ") f WHERE f.entity = 0 AND f.cif <> ''",
      {"SELECT t.cif AS k, t.nik AS v FROM " + Report(bank, "slik_d01") + " t", {}});
  ExpectSameRows(bank, "SLIK D02: every company with a reported facility, once",
                 "SELECT DISTINCT f.cif AS k, NULL AS v FROM (" + facilities + ") f WHERE f.entity = 1 AND f.cif <> ''",
                 {"SELECT t.cif AS k, NULL AS v FROM " + Report(bank, "slik_d02") + " t", {}});
  // A company's statement comes with its first loan that has a balance, or with a paid-off loan.
  ExpectSameRows(
      bank, "SLIK K01: the financial statement of every company with a reported facility, with its assets",
      "SELECT d.cif AS k, " + Money("COALESCE(sk.aset, 0)") + " AS v FROM (SELECT DISTINCT f.cif, f.nid FROM (" +
          facilities + ") f WHERE f.entity = 1 AND (f.baki > 0 OR f.src = 'lunas')) d JOIN " +
          Core(bank, "slik_keuangan") + " sk ON " + Clean("sk.nasabah_id") + " IN (d.cif, " + Clean("d.nid") + ")",
      {"SELECT t.cif AS k, " + Money("t.aset") + " AS v FROM " + Report(bank, "slik_k01") + " t", {}});
  // Owners and managers come with the statement, looked up the same way; the share is a whole percentage.
  ExpectSameRows(bank, "SLIK M01: every owner or manager of a company with a reported facility, with the share",
                 "SELECT " + Key({Clean("sp.no_identitas_pemilik"), "d.cif"}) + " AS k, " +
                     Money("LEAST(ROUND(COALESCE(sp.pangsa_kepemilikan, 0)), 100)") +
                     " AS v FROM (SELECT DISTINCT f.cif, f.nid "
                     "FROM (" +
                     facilities + ") f WHERE f.entity = 1 AND (f.baki > 0 OR f.src = 'lunas')) d JOIN " +
                     Core(bank, "slik_pemilik") + " sp ON " + Clean("sp.nasabah_id") + " IN (d.cif, " + Clean("d.nid") +
                     ")",
                 {"SELECT " + Key({"t.no_identitas", "t.cif"}) + " AS k, " + Money("t.pangsa_kepemilikan") +
                      " AS v FROM " + Report(bank, "slik_m01") + " t",
                  {}});
}

void CheckGuaranteesAndCollateral(const Bank& bank, const Sql& facilities) {
  // Guarantors and collaterals come with loans that have a balance and with paid-off ones.
  ExpectSameRows(bank, "SLIK P01: the guarantor of every reported loan that names one",
                 "SELECT DISTINCT " + Key({"f.identitas", "f.acct"}) + " AS k, NULL AS v FROM (" + facilities +
                     ") f WHERE f.penjamin <> '' AND (f.baki > 0 OR f.src = 'lunas')",
                 {"SELECT " + Key({"t.no_identitas_penjamin", "t.no_rekening"}) + " AS k, NULL AS v FROM " +
                      Report(bank, "slik_p01") + " t",
                  {}});
  // A collateral is linked to its loan by its own account or through the relation
  // table: one row per link, joined to the facility by each of its two numbers,
  // so that every join is an equality and a bank-sized core is not searched per pair.
  const std::string links = "(SELECT ka.agunan_id, ka.slik_agunan_id, ka.nilai_njop_detail, " +
                            Clean("ka.no_rekening_agunan") + " AS link FROM " + Core(bank, "kre_agunan") +
                            " ka UNION ALL SELECT ka.agunan_id, ka.slik_agunan_id, ka.nilai_njop_detail, " +
                            Clean("r.no_rekening") + " FROM " + Core(bank, "kre_agunan") + " ka JOIN " +
                            Core(bank, "kre_agunan_relasi") + " r ON r.agunan_id = ka.agunan_id)";
  const std::string reg = "REPLACE(LEFT(COALESCE(NULLIF(" + Clean("ka.slik_agunan_id") + ", ''), " +
                          Clean("ka.agunan_id") + "), 30), '_', '')";
  auto linked_by = [&](const std::string& number) {
    return "SELECT " + Key({reg, "f.acct"}) + " AS k, " + Money("COALESCE(ka.nilai_njop_detail, 0)") + " AS v FROM (" +
           facilities + ") f JOIN " + links + " ka ON ka.link = " + number +
           " WHERE (f.baki > 0 AND f.debius <> 1) OR f.src = 'lunas'";
  };
  ExpectSameRows(
      bank, "SLIK A01: every collateral of a reported loan (not charged off), with its tax value",
      "SELECT DISTINCT u.k, u.v FROM (" + linked_by("f.acct") + " UNION ALL " + linked_by(Clean("f.rek")) + ") u",
      {"SELECT " + Key({"t.kode_register_agunan", "t.no_rekening"}) + " AS k, " + Money("t.nilai_agunan") +
           " AS v FROM " + Report(bank, "slik_a01") + " t",
       {}});
}

// The update's clean-up removes only rows that lost their parent: none of its
// entries may name a debtor or a facility the core says is reported.
void CheckCleanupAudit(const Bank& bank, const Sql& facilities) {
  ExpectNoRows(bank, "SLIK audit: no clean-up entry names a debtor or facility that is reported",
               "SELECT au.tipe_penyesuaian, au.form_code, au.record_id FROM " +
                   Qualified(bank.reporting, "sys_audit_adjustment") +
                   Sql{" au WHERE au.modul = 'SLIK' AND au.prefix_table = ?", {kPrefix}} +
                   " AND au.tipe_penyesuaian IN ('CLEANUP_ORPHAN', 'CLEANUP_FASILITAS_TANPA_DEBITUR') AND "
                   "((au.form_code IN ('D01', 'D02', 'K01', 'M01') AND au.record_id IN (SELECT f.cif FROM (" +
                   facilities +
                   ") f)) OR (au.form_code IN ('F01', 'F06', 'A01', 'P01') AND au.record_id IN (SELECT "
                   "f.acct FROM (" +
                   facilities + ") f)))");
}

}  // namespace road_slik

void CheckSlik(const Bank& bank) {
  const Sql facilities = road_slik::Facilities(bank);
  road_slik::CheckFacilities(bank, facilities);
  road_slik::CheckDebtors(bank, facilities);
  road_slik::CheckGuaranteesAndCollateral(bank, facilities);
  road_slik::CheckCleanupAudit(bank, facilities);
}

void CheckSlikGridNames(const Bank& bank, const RouteGet& get) {
  using road_slik::Clean;
  const std::string invariant = "SLIK F01 grid: every debtor row of a customer the core holds is named";
  // A customer's number as the report writes it, of every customer with a name.
  auto keys = bank.db.Query("SELECT DISTINCT CONVERT(COALESCE(NULLIF(" + Clean("n.no_cif_slik") + ", ''), " +
                            Clean("n.nasabah_id") + ") USING utf8mb4) FROM " + road_slik::Core(bank, "nasabah") +
                            " n WHERE TRIM(COALESCE(n.nama_nasabah, '')) <> ''");
  if (!keys) {
    ADD_FAILURE() << invariant << ": " << keys.error().Message();
    return;
  }
  std::set<std::string> customers;
  for (const auto& r : *keys) customers.insert(r[0].Text());
  auto reply = get(std::string("/api/slik/f01?prefixTable=") + road_slik::kPrefix + "&page=0&limit=1000000");
  const auto& rows = reply["rows"];
  if (!rows.is_array() || rows.empty()) {
    ADD_FAILURE() << invariant << ": the grid answered no rows: " << reply.dump().substr(0, 500);
    return;
  }
  std::ostringstream out;
  size_t nameless = 0, named = 0;
  for (const auto& row : rows) {
    const std::string cif = row.value("cif", "");
    if (!customers.count(cif)) continue;
    const std::string nama = row.value("nama_nasabah", "");
    if (!nama.empty() && nama != "-") {
      ++named;
      continue;
    }
    if (++nameless <= 30)
      out << "\n  cif=" << cif << " no_rekening=" << row.value("no_rekening", "") << " nama=" << nama;
  }
  if (nameless > 0) ADD_FAILURE() << invariant << ": " << nameless << " nameless row(s)" << out.str();
  EXPECT_GT(named, 0u) << invariant << ": no row of a customer the core holds";
}

}  // namespace tarvik::road
