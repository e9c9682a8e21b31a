// The OBOX report 20250131_0 against the core: the loans disbursed, topped up,
// paid down and changed in quality in the two weeks to the report date, the
// largest fund flows, the liquidity figures of the report date and the week
// before, the offices' daily cash, the interbank placements and the blank-form
// stock. The statements read the core as the demo bank's settings make the
// forms read it: every switch off, one ledger account per mapped position, and
// fewer rows than the forms' cuts (OBX_JUMLAH_DATA, ten, three) would drop.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/internal/delivery/http/road_checks.h"
#include "tests/internal/delivery/http/road_invariants.h"

namespace tarvik::road {
namespace road_obox {

using database::Qualified;

constexpr const char* kPrefix = "20250131_0";
constexpr const char* kReportDate = "2025-01-31";

// YYYY-MM-DD of the day `back` days before the report date.
std::string DaysBack(int back) {
  using namespace std::chrono;
  const year_month_day d{sys_days{year{2025} / January / 31} - days{back}};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return buf;
}
std::string Six(const std::string& day) { return day.substr(2, 2) + day.substr(5, 2) + day.substr(8, 2); }

// A number as the forms write it: commas, points, hyphens and slashes removed, at most 25 characters.
std::string Clean(const std::string& expr) {
  return "LEFT(TRIM(REPLACE(REPLACE(REPLACE(REPLACE(COALESCE(" + expr +
         ", ''), ',', ''), '.', ''), '-', ''), '/', '')), 25)";
}

std::string Core(const Bank& bank, const std::string& table) { return Qualified(bank.main, table); }
std::string Report(const Bank& bank, const std::string& form) {
  return Qualified(bank.reporting, std::string(kPrefix) + "_obx_" + form);
}

// The day whose figures a form reads for `day`: the day itself, or on the
// first generation, for a day without its dated table (a holiday), the latest
// day before it, at most 7 days earlier, that has one.
std::string ReadDay(const Bank& bank, const std::string& base, const std::string& day) {
  if (!bank.first_generation) return day;
  using namespace std::chrono;
  const year_month_day asked{year{std::stoi(day.substr(0, 4))},
                             month{static_cast<unsigned>(std::stoi(day.substr(5, 2)))},
                             ::std::chrono::day{static_cast<unsigned>(std::stoi(day.substr(8, 2)))}};
  for (int back = 0; back <= 7; ++back) {
    const year_month_day d{sys_days{asked} - days{back}};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                  static_cast<unsigned>(d.day()));
    if (TableExists(bank, bank.snapshot, base + "_" + Six(buf))) return buf;
  }
  return day;
}

// The rows of a daily source on `day`, its `columns` under their own names:
// the history table of the second generation, or the first generation's dated
// table in the snapshot database, of the day ReadDay gives; without one no rows.
Sql Daily(const Bank& bank, const std::string& base, const std::vector<std::string>& columns, const std::string& day) {
  std::string list;
  for (const auto& c : columns) list += (list.empty() ? "" : ", ") + std::string("d.") + c;
  if (!bank.first_generation)
    return {"SELECT " + list + " FROM " + Core(bank, base + "_history") + " d WHERE d.tanggal = ?", {day}};
  const std::string dated = base + "_" + Six(ReadDay(bank, base, day));
  if (TableExists(bank, bank.snapshot, dated)) return {"SELECT " + list + " FROM " + Snapshot(bank, dated, "d"), {}};
  std::string nothing;
  for (const auto& c : columns) nothing += (nothing.empty() ? "" : ", ") + std::string("NULL AS ") + c;
  return {"SELECT " + nothing + " FROM DUAL WHERE FALSE", {}};
}

// The form's account number: the SLIK number when the loan has one.
std::string Account(const std::string& slik, const std::string& account) {
  return "COALESCE(NULLIF(" + Clean(slik) + ", ''), " + Clean(account) + ")";
}

// Loans with a transaction of `codes` in the two weeks, one row per account
// (`rek`, `acct`, `jml`, `rd` the transaction's date and, with `state`, `baki`
// the balance on the report date). The second generation needs the loan, its
// customer and (with `state`) its history on the report date; the first joins
// them where they are, and reads the dated table.
Sql WindowLoans(const Bank& bank, const std::string& codes, bool state, const std::string& join_more,
                const std::string& where_more) {
  const std::string join = bank.first_generation ? " LEFT JOIN " : " JOIN ";
  Sql sql = Sql{} + "SELECT a.no_rekening AS rek, MAX(" + Account("b.no_rekening_slik", "a.no_rekening") +
            ") AS acct, MAX(b.jml_pinjaman) AS jml, MAX(a.tgl_trans) AS rd" +
            (state ? ", MAX(COALESCE(d.baki_debet, 0)) AS baki" : "") + " FROM " + Core(bank, "kretrans") + " a" +
            join + Core(bank, "kredit") + " b ON b.no_rekening = a.no_rekening" + join + Core(bank, "nasabah") +
            " c ON c.nasabah_id = b.nasabah_id";
  if (state)
    sql = sql + join + "(" + Daily(bank, "kredit", {"no_rekening", "baki_debet"}, kReportDate) +
          ") d ON d.no_rekening = b.no_rekening";
  return sql + join_more + Sql{" WHERE a.tgl_trans BETWEEN ? AND ?", {DaysBack(13), kReportDate}} +
         " AND a.my_kode_trans IN (" + codes + ") AND a.pokok > 0" + where_more + " GROUP BY a.no_rekening";
}

// A loan's transactions of one class (1xx, 2xx, 3xx) whose date meets `until`.
std::string Sum(int cls, const std::string& until, const std::string& more = "") {
  return "SUM(CASE WHEN FLOOR(t.my_kode_trans / 100) = " + std::to_string(cls) + " AND t.tgl_trans " + until + more +
         " THEN t.pokok ELSE 0 END)";
}

void CheckNewLoans(const Bank& bank) {
  const std::string join = bank.first_generation ? " LEFT JOIN " : " JOIN ";
  // A disbursement, not of the 500 types, not a correction.
  const Sql loans =
      WindowLoans(bank, "100", true, join + Core(bank, "kre_kode_type") + " e ON e.kode_type_kredit = b.type_kredit",
                  " AND FLOOR(b.type_kredit / 100) <> 5 AND a.kode_trans <> '140' AND a.keterangan NOT "
                  "LIKE '%nyesuai%'");
  const Sql expected =
      "SELECT l.acct AS k, " + Key({Money("l.jml"), Money("ROUND(l.baki)")}) + " AS v FROM (" + loans + ") l";
  for (const char* form : {"cr_006", "cr_006_temp"})
    ExpectSameRows(bank,
                   std::string("OBOX ") + form +
                       ": every loan disbursed in the two weeks (not of the 500 types), with its plafond and its "
                       "balance on the report date",
                   expected,
                   {"SELECT t.no_rekening AS k, " + Key({Money("t.plafon_awal"), Money("t.baki_debet")}) +
                        " AS v FROM " + Report(bank, form) + " t",
                    {}});
}

void CheckTopUps(const Bank& bank) {
  const std::string kretrans = Core(bank, "kretrans");
  // The plafond grows by the "Pencairan" disbursements since the last top-up.
  const std::string disbursed = "COALESCE((SELECT SUM(p.pokok) FROM " + kretrans +
                                " p WHERE p.no_rekening = l.rek AND p.my_kode_trans = 100 AND p.kode_trans = '140' AND "
                                "LEFT(p.keterangan, 9) = 'Pencairan' AND p.tgl_trans ";
  const std::string last_top_up = "COALESCE((SELECT MAX(u.tgl_trans) FROM " + kretrans +
                                  " u WHERE u.no_rekening = l.rek AND u.kode_trans IN ('060', '061', '062', '069', "
                                  "'080')), l.rd)";
  const Sql plafonds = "SELECT l.acct, l.jml + " + disbursed + "< " + last_top_up + "), 0) AS sebelum, l.jml + " +
                       disbursed + "<= l.rd), 0) AS sesudah FROM (" + WindowLoans(bank, "80, 60, 10", true, "", "") +
                       ") l";
  const std::string figures = Key({Money("p.sebelum"), Money("p.sesudah")});
  const std::string actual =
      "SELECT t.no_rekening AS k, " + Key({Money("t.plafon_sebelum"), Money("t.plafon_sesudah")}) + " AS v FROM ";
  ExpectSameRows(bank, "OBOX cr_007_temp: every loan topped up in the two weeks, with its plafond before and after",
                 "SELECT p.acct AS k, " + figures + " AS v FROM (" + plafonds + ") p",
                 {actual + Report(bank, "cr_007_temp") + " t", {}});
  ExpectSameRows(bank, "OBOX cr_007: every loan whose plafond grew with its top-up, with its plafond before and after",
                 "SELECT p.acct AS k, " + figures + " AS v FROM (" + plafonds + ") p WHERE p.sesudah > p.sebelum",
                 {actual + Report(bank, "cr_007") + " t", {}});
}

void CheckDecreases(const Bank& bank) {
  const std::string kretrans = Core(bank, "kretrans");
  const std::string plain = " AND t.keterangan NOT LIKE '%nyesuai%'";
  // Per repaid loan: the balance its transactions give before the repayment
  // (p1) and on the report date (p2), 2xx less 3xx up to the repayment (p3)
  // and, corrections left out, up to the report date (p4).
  const Sql sums =
      Sql{"SELECT l.acct, l.rd, l.rek, " + Sum(1, "< l.rd") + " - " + Sum(3, "< l.rd") + " AS p1, " + Sum(1, "<= ?") +
              " - " + Sum(3, "<= ?") + " AS p2, " + Sum(2, "<= l.rd") + " - " + Sum(3, "<= l.rd") + " AS p3, " +
              Sum(2, "<= ?", plain) + " - " + Sum(3, "<= ?", plain) + " AS p4 FROM (",
          {kReportDate, kReportDate, kReportDate, kReportDate}} +
      WindowLoans(bank, "300", false, "", "") + ") l JOIN " + kretrans +
      Sql{" t ON t.no_rekening = l.rek AND t.tgl_trans <= ? GROUP BY l.rek", {kReportDate}};
  // The cause: a partial repayment's remark, a payoff before maturity, or repayments above the other debits.
  const Sql cause =
      "CASE WHEN (SELECT BINARY r.keterangan FROM " + kretrans +
      Sql{" r WHERE r.no_rekening = s.rek AND r.my_kode_trans = 300 AND r.keterangan NOT LIKE '%nyesuai%' "
          "AND r.tgl_trans <= ? ORDER BY r.tgl_trans DESC LIMIT 1)",
          {kReportDate}} +
      " REGEXP '^(Angsuran )?Pelunasan Sebagian' THEN '1' WHEN ROUND(s.p2) <= 0 AND " +
      Sql{"k.tgl_jatuh_tempo > ? THEN '2'", {kReportDate}} + " WHEN s.p3 < 0 THEN '6' ELSE '' END";
  const Sql decreases = "SELECT s.acct, s.p1, s.p2, " + cause + " AS cause FROM (" + sums + ") s JOIN " +
                        Core(bank, "kredit") + " k ON k.no_rekening = s.rek WHERE s.p4 < 0";
  ExpectSameRows(bank,
                 "OBOX cr_008_temp: every loan repaid in the two weeks by more than its other debits, with its "
                 "balance after",
                 "SELECT d.acct AS k, " + Money("ROUND(d.p2)") + " AS v FROM (" + decreases + ") d",
                 {"SELECT t.no_rekening AS k, " + Money("t.baki_debet_sesudah") + " AS v FROM " +
                      Report(bank, "cr_008_temp") + " t",
                  {}});
  ExpectSameRows(bank, "OBOX cr_008: every such loan with a cause whose balance fell, with its balances and cause",
                 "SELECT d.acct AS k, " + Key({Money("ROUND(d.p1)"), Money("ROUND(d.p2)"), "d.cause"}) +
                     " AS v FROM (" + decreases + ") d WHERE d.cause <> '' AND ROUND(d.p1) - ROUND(d.p2) > 0",
                 {"SELECT t.no_rekening AS k, " +
                      Key({Money("t.baki_debet_sebelum"), Money("t.baki_debet_sesudah"), "t.penyebab_penurunan"}) +
                      " AS v FROM " + Report(bank, "cr_008") + " t",
                  {}});
}

// L, DP/DPK, KL, D, M as the digits 1 to 5; anything else 0.
std::string Quality(const std::string& expr) {
  return "CASE BINARY TRIM(COALESCE(" + expr +
         ", '')) WHEN 'L' THEN '1' WHEN 'DP' THEN '2' WHEN 'DPK' THEN '2' WHEN 'KL' "
         "THEN '3' WHEN 'D' THEN '4' WHEN 'M' THEN '5' ELSE '0' END";
}

void CheckQualityChanges(const Bank& bank) {
  const std::string join = bank.first_generation ? " LEFT JOIN " : " JOIN ";
  const std::vector<std::string> cols = {"no_rekening", "kolektibilitas", "my_kolek_number", "baki_debet"};
  const Sql changes =
      "SELECT " + Account("b.no_rekening_slik", "a.no_rekening") + " AS acct, " +
      Quality("COALESCE(NULLIF(TRIM(p.kolektibilitas), ''), a.kolektibilitas)") + " AS lama, " +
      Quality("a.kolektibilitas") +
      " AS baru, IF(BINARY TRIM(a.kolektibilitas) = BINARY "
      "TRIM(COALESCE(NULLIF(TRIM(p.kolektibilitas), ''), a.kolektibilitas)), '', IF(COALESCE(p.my_kolek_number, "
      "a.my_kolek_number) > a.my_kolek_number, '01', '02')) AS arah, ROUND(a.baki_debet) AS baki FROM (" +
      Daily(bank, "kredit", cols, kReportDate) + ") a JOIN (" + Daily(bank, "kredit", cols, DaysBack(14)) +
      ") p ON p.no_rekening = a.no_rekening" + join + Core(bank, "kredit") + " b ON b.no_rekening = a.no_rekening" +
      join + Core(bank, "nasabah") +
      " c ON c.nasabah_id = b.nasabah_id WHERE a.no_rekening <> '' AND a.kolektibilitas <> "
      "p.kolektibilitas";
  const std::string figures = Key({"x.lama", "x.baru", "x.arah", Money("x.baki")});
  const std::string actual = Key({"t.kualitas_lama", "t.kualitas_baru", "t.perubahan_kualitas", Money("t.baki_debet")});
  ExpectSameRows(bank, "OBOX cr_009_temp: every loan whose quality differs from two weeks before, with both qualities",
                 "SELECT x.acct AS k, " + figures + " AS v FROM (" + changes + ") x",
                 {"SELECT t.no_rekening AS k, " + actual + " AS v FROM " + Report(bank, "cr_009_temp") + " t", {}});
  ExpectSameRows(
      bank, "OBOX cr_009: every such loan with a known earlier quality, with the direction of the change",
      "SELECT x.acct AS k, " + figures + " AS v FROM (" + changes + ") x WHERE x.arah <> '' AND x.lama <> '0'",
      {"SELECT t.no_rekening AS k, " + actual + " AS v FROM " + Report(bank, "cr_009") + " t", {}});
}

// The fund flows of one direction: `cls` 1 (in, LQ003) or 2 (out, LQ004).
void CheckFundFlows(const Bank& bank, int cls, const std::string& form) {
  const bool in = cls == 1;
  const Sql window = {" AND x.tgl_trans > ? AND x.tgl_trans <= ?", {DaysBack(14), kReportDate}};
  const std::string customer = Clean("COALESCE(NULLIF(TRIM(n.no_cif_slik), ''), n.nasabah_id)");
  // Deposits of a customer, or withdrawals of an account, ten largest.
  auto deposits = [&](const std::string& kind, const std::string& master, const std::string& trans,
                      const std::string& amount, const std::string& codes, const std::string& more) {
    return "(SELECT " + customer + " AS cif, MAX(n.nama_nasabah) AS nama, '" + kind + "' AS jenis, SUM(x." + amount +
           ") AS nominal FROM " + Core(bank, trans) + " x JOIN " + Core(bank, master) +
           " m ON m.no_rekening = x.no_rekening JOIN " + Core(bank, "nasabah") +
           " n ON n.nasabah_id = m.nasabah_id WHERE "
           "x.my_kode_trans = " +
           std::to_string(cls * 100) + " AND x.kode_trans IN (" + codes + ")" + more + window + " GROUP BY " +
           (in ? "m.nasabah_id" : "m.no_rekening") + " ORDER BY SUM(x." + amount + ") DESC LIMIT 10)";
  };
  const Sql interbank =
      "SELECT " + Clean("p.no_alternatif") +
      " AS cif, p.nama_bank AS nama, '3' AS jenis, ROUND(CASE CAST(p.jenis AS CHAR) "
      "WHEN '10' THEN s.giro WHEN '20' THEN s.tab WHEN '25' THEN s.tab WHEN '30' THEN s.dep WHEN '35' THEN s.dep WHEN "
      "'40' "
      "THEN s.dep ELSE 0 END) AS nominal FROM " +
      Core(bank, "abp") +
      " p LEFT JOIN (SELECT x.no_rekening, SUM(x.giro_pokok) "
      "AS giro, SUM(x.tab_pokok) AS tab, SUM(x.dep_pokok) AS dep FROM " +
      Core(bank, "abptrans") +
      " x WHERE "
      "FLOOR(x.my_kode_trans / 100) = " +
      std::to_string(cls) + " AND x.kode_trans IN (" + (in ? "100" : "200, 203") + ")" + window +
      " GROUP BY x.no_rekening) s ON s.no_rekening = p.no_rekening WHERE p.jenis < 50 AND (TRIM(COALESCE(p.nama_bank, "
      "'')) <> '' OR " +
      Clean("p.no_alternatif") + " <> '')";
  const Sql candidates = deposits("1", "tabung", "tabtrans", "pokok", in ? "'100'" : "'200', '203'",
                                  in ? "" : " AND (m.abp = 0 OR m.abp IS NULL)") +
                         " UNION ALL " +
                         deposits("2", "deposito", "deptrans", "pokok_trans", in ? "'100'" : "'200'", "") +
                         " UNION ALL " + interbank;
  const std::string what = in ? "inflows" : "outflows";
  ExpectSameRows(
      bank,
      "OBOX " + form + "_temp: the ten largest " + what + " of savings and deposits and every interbank liability's",
      "SELECT " + Key({"c.cif", "c.nama", "c.jenis"}) + " AS k, " + Money("SUM(COALESCE(c.nominal, 0))") +
          " AS v FROM (" + candidates + ") c GROUP BY k",
      {"SELECT " + Key({"t.no_cif", "t.nama_nasabah", "t.jenis_dpk"}) + " AS k, " + Money("SUM(t.nominal)") +
           " AS v FROM " + Report(bank, form + "_temp") + " t GROUP BY k",
       {}});
  // Each number's kind is that of its largest flow.
  ExpectSameRows(
      bank,
      "OBOX " + form + ": the ten customers or banks with the largest positive " + what +
          ", summed, with the kind of the largest",
      "WITH c AS (" + candidates + ") SELECT c.cif AS k, CONCAT(" + Money("SUM(c.nominal)") +
          ", '|', (SELECT l.jenis FROM c l WHERE l.cif = c.cif ORDER BY l.nominal DESC LIMIT 1)) AS v FROM c "
          "WHERE c.nominal > 0 GROUP BY c.cif ORDER BY SUM(c.nominal) DESC LIMIT 10",
      {"SELECT t.no_cif AS k, " + Key({Money("t.nominal"), "t.jenis_dpk"}) + " AS v FROM " + Report(bank, form) + " t",
       {}});
}

// The whole bank's ledger balance of the mapped account of `group`/`sandi` on `day`.
Sql Ledger(const Bank& bank, const std::string& group, const std::string& sandi, const std::string& day) {
  return "COALESCE((SELECT SUM(x.saldo_akhir) FROM (" +
         Daily(bank, "acc", {"kode_kantor", "kode_perk", "saldo_akhir"}, day) + ") x JOIN " +
         Core(bank, "app_kode_kantor") +
         " o ON o.kode_kantor = x.kode_kantor WHERE x.kode_perk = (SELECT "
         "TRIM(m.kode_perk) FROM " +
         Core(bank, "obx_mapping") + " m WHERE m.kode_group = '" + group + "' AND TRIM(m.kode_sandi) = '" + sandi +
         "' ORDER BY m.id DESC LIMIT 1)), 0)";
}

// The sum of a balance column of a daily source on `day`.
Sql Total(const Bank& bank, const std::string& base, const std::string& column, const std::string& day) {
  return "COALESCE((SELECT SUM(x." + column + ") FROM (" + Daily(bank, base, {column}, day) + ") x), 0)";
}

// An interbank account's module balance on `day`: its 1xx less its 2xx transactions of `amount`.
Sql Interbank(const Bank& bank, const std::string& master, const std::string& amount, const std::string& where,
              const std::string& day) {
  return "COALESCE((SELECT SUM(CASE WHEN FLOOR(x.my_kode_trans / 100) = 1 THEN x." + amount +
         " WHEN FLOOR(x.my_kode_trans / 100) = 2 THEN -x." + amount + " ELSE 0 END) FROM " +
         Core(bank, master + "trans") + " x JOIN " + Core(bank, master) + " p ON p.no_rekening = x.no_rekening WHERE " +
         where + Sql{" AND x.tgl_trans <= ?", {day}} + "), 0)";
}

void CheckLiquidity(const Bank& bank) {
  Sql cash, ldr;
  for (const std::string& day : {std::string(kReportDate), DaysBack(7)}) {
    const std::string head = cash.text.empty() ? "" : " UNION ALL ";
    cash = cash + head + Sql{"SELECT ? AS k, ", {day}} + "CONCAT(" +
           Money("ROUND(" + Ledger(bank, "LQ005", "001", day) + ")") + ", '|', " +
           Money("ROUND(" + Interbank(bank, "abp", "tab_pokok", "p.jenis_bank = '700' AND p.jenis IN (20, 25)", day) +
                 ")") +
           ", '|', " + Money("ROUND(" + Total(bank, "tabung", "saldo_akhir", day) + ")") + ", '|', " +
           Money("ROUND(" + Total(bank, "deposito", "saldo_akhir", day) + ")") + ") AS v";
    ldr = ldr + head + Sql{"SELECT ? AS k, ", {day}} + "CONCAT(" +
          Money("ROUND(" + Interbank(bank, "aba", "kre_pokok", "p.jenis IN (50, 55) AND p.jkw > 3", day) + ")") +
          ", '|', " + Money("ROUND(" + Total(bank, "kredit", "saldo_bank", day) + ")") + ", '|', " +
          Money("ROUND(" + Total(bank, "tabung", "saldo_akhir", day) + ") + ROUND(" +
                Total(bank, "deposito", "saldo_akhir", day) + ")") +
          ") AS v";
  }
  ExpectSameRows(
      bank,
      "OBOX lq_005: the report date and the week before, with cash, savings at commercial banks, savings and deposits",
      cash,
      {"SELECT t.periode_data AS k, " +
           Key({Money("t.kas"), Money("t.tab_bank_umum"), Money("t.tabungan"), Money("t.deposito_berjangka")}) +
           " AS v FROM " + Report(bank, "lq_005") + " t",
       {}});
  ExpectSameRows(
      bank, "OBOX lq_006: the report date and the week before, with loans to banks and to third parties and deposits",
      ldr,
      {"SELECT t.periode_data AS k, " +
           Key({Money("t.kredit_kpd_bank_lain"), Money("t.kredit_kpd_pihak_ketiga"), Money("t.simp_pihak_ketiga")}) +
           " AS v FROM " + Report(bank, "lq_006") + " t",
       {}});
}

void CheckCash(const Bank& bank) {
  const std::string cash_code = "COALESCE(NULLIF((SELECT TRIM(m.kode_perk) FROM " + Core(bank, "obx_mapping") +
                                " m WHERE m.kode_group = 'OP001' AND m.kode_sandi = '001' ORDER BY m.id LIMIT 1), ''), "
                                "'101')";
  Sql days;
  for (int back = 13; back >= 0; --back) {
    const std::string day = DaysBack(back);
    // A holiday holds the closing of the day read in its place, without movement.
    const bool own = ReadDay(bank, "acc", day) == day;
    days = days + (days.text.empty() ? "" : " UNION ALL ") + Sql{"SELECT ? AS tanggal, ", {day}} + "o.kode_kantor, " +
           (own ? "x.saldo_awal, x.debet, x.kredit" : "x.saldo_awal + x.debet - x.kredit, 0, 0") + " FROM " +
           Core(bank, "app_kode_kantor") + " o LEFT JOIN (" +
           Daily(bank, "acc", {"kode_kantor", "kode_perk", "saldo_awal", "debet", "kredit"}, day) +
           ") x ON x.kode_kantor = o.kode_kantor AND x.kode_perk = " + cash_code;
  }
  ExpectSameRows(
      bank, "OBOX op_001: every office on each of the fourteen days, with its cash account's day",
      "SELECT " + Key({"COALESCE(NULLIF(TRIM(o.sandi_cabang), ''), o.kode_kantor)", "c.tanggal"}) + " AS k, " +
          Key({Money("ROUND(COALESCE(c.saldo_awal, 0))"), Money("ROUND(COALESCE(c.debet, 0))"),
               Money("ROUND(COALESCE(c.kredit, 0))"),
               Money("ROUND(COALESCE(c.saldo_awal, 0) + COALESCE(c.debet, 0) - COALESCE(c.kredit, 0))")}) +
          " AS v FROM (" + days + ") c JOIN " + Core(bank, "app_kode_kantor") + " o ON o.kode_kantor = c.kode_kantor",
      {"SELECT " + Key({"t.sandi_kantor", "t.tanggal"}) + " AS k, " +
           Key({Money("t.saldo_awal_hari"), Money("t.debit"), Money("t.kredit"), Money("t.saldo_akhir_hari")}) +
           " AS v FROM " + Report(bank, "op_001") + " t",
       {}});
}

void CheckPlacements(const Bank& bank) {
  const std::string start = DaysBack(13);
  // Each placement's product: current account, savings or deposit, by its kind.
  const std::string product =
      "CASE CAST(a.jenis AS CHAR) WHEN '10' THEN x.giro_pokok WHEN '20' THEN x.tab_pokok WHEN '25' "
      "THEN x.tab_pokok WHEN '30' THEN x.dep_pokok WHEN '35' THEN x.dep_pokok WHEN '40' THEN "
      "x.dep_pokok ELSE 0 END";
  auto sum = [&](int cls, const std::string& when) {
    return "SUM(CASE WHEN FLOOR(x.my_kode_trans / 100) = " + std::to_string(cls) + " AND " + when + " THEN " + product +
           " ELSE 0 END)";
  };
  const Sql placements =
      "SELECT COALESCE(NULLIF(TRIM(a.sandi_bank), ''), IF(CHAR_LENGTH(a.sandi_bpr) > 5, LEFT(a.sandi_bpr, 6), '')) AS "
      "sandi, COALESCE(a.no_alternatif, '') AS rek, a.no_rekening AS own, CAST(a.jenis AS CHAR) AS jenis, " +
      Sql{"ROUND(COALESCE(" + sum(1, "x.tgl_trans < ?") + " - " + sum(2, "x.tgl_trans < ?") + ", 0)) AS awal, ",
          {start, start}} +
      Sql{"ROUND(COALESCE(" + sum(1, "x.tgl_trans BETWEEN ? AND ?") + ", 0)) AS debit, ", {start, kReportDate}} +
      Sql{"ROUND(COALESCE(" + sum(2, "x.tgl_trans BETWEEN ? AND ?") + ", 0)) AS kredit, ", {start, kReportDate}} +
      Sql{"ROUND(COALESCE(" + sum(1, "x.tgl_trans <= ?") + " - " + sum(2, "x.tgl_trans <= ?") + ", 0)) AS akhir FROM ",
          {kReportDate, kReportDate}} +
      Core(bank, "aba") + " a LEFT JOIN " + Core(bank, "abatrans") +
      " x ON x.no_rekening = a.no_rekening WHERE a.jenis < 50 GROUP BY a.no_rekening";
  ExpectSameRows(bank, "OBOX op_002_temp: every interbank placement, with its opening, debits, credits and closing",
                 "SELECT " + Key({"p.sandi", "p.rek", "p.jenis"}) + " AS k, " +
                     Key({Money("p.awal"), Money("p.debit"), Money("p.kredit"), Money("p.akhir")}) + " AS v FROM (" +
                     placements + ") p",
                 {"SELECT " + Key({"t.sandi_bank", "t.no_rekening", "t.jenis"}) + " AS k, " +
                      Key({Money("t.saldo_awal"), Money("t.debit"), Money("t.kredit"), Money("t.saldo_akhir")}) +
                      " AS v FROM " + Report(bank, "op_002_temp") + " t",
                  {}});
  // The module's placements the mapping names, the three largest.
  const std::string named = "(SELECT TRIM(m.kode_perk) FROM " + Core(bank, "obx_mapping") +
                            " m WHERE m.kode_group = 'OP002' AND TRIM(COALESCE(m.kode_perk, '')) <> '' AND m.deskripsi "
                            "LIKE '%Lain Modul%' ORDER BY m.id LIMIT 1)";
  ExpectSameRows(
      bank, "OBOX op_002: the three largest placements the mapping names, with their closing balance",
      "SELECT " + Clean("p.rek") + " AS k, " + Money("p.akhir") + " AS v FROM (" + placements +
          ") p WHERE p.rek <> '' AND (" + named + " IS NULL OR " + named + " LIKE CONCAT('%', p.own, '%') OR " + named +
          " LIKE CONCAT('%', p.rek, '%')) ORDER BY p.akhir DESC LIMIT 3",
      {"SELECT t.no_rekening AS k, " + Money("t.saldo_akhir") + " AS v FROM " + Report(bank, "op_002") + " t", {}});
}

void CheckFormStock(const Bank& bank) {
  const std::string book = Core(bank, "obx_entry_buku");
  const std::string office =
      "COALESCE((SELECT NULLIF(TRIM(o.sandi_cabang), '') FROM " + Core(bank, "app_kode_kantor") +
      " o WHERE o.kode_kantor = e.sandi_kantor LIMIT 1), NULLIF(TRIM(e.sandi_kantor), ''), '000')";
  std::vector<std::string> amounts;
  for (const char* c : {"jml_stok_awal", "tambahan_stok", "jml_digunakan", "jml_rusak", "jml_hilang", "jml_stok_akhir"})
    amounts.push_back(Money(std::string("TRUNCATE(e.") + c + ", 0)"));
  std::vector<std::string> actual;
  for (const char* c : {"jml_stok_awal", "tambahan_stok", "jml_digunakan", "jml_rusak", "jml_hilang", "jml_stok_akhir"})
    actual.push_back(Money(std::string("t.") + c));
  // The latest entry of each office, kind and day counts.
  ExpectSameRows(bank, "OBOX op_003: the latest entry of each office, kind and day of the two weeks, with its stock",
                 "SELECT " + Key({office, "e.jenis", "e.tanggal"}) + " AS k, " + Key(amounts) + " AS v FROM " + book +
                     " e WHERE e.id = (SELECT MAX(l.id) FROM " + book +
                     " l WHERE l.sandi_kantor <=> e.sandi_kantor AND l.jenis <=> e.jenis AND l.tanggal <=> e.tanggal)" +
                     Sql{" AND e.tanggal > ? AND e.tanggal <= ?", {DaysBack(14), kReportDate}},
                 {"SELECT " + Key({"t.sandi_kantor", "t.jenis", "t.tanggal"}) + " AS k, " + Key(actual) +
                      " AS v FROM " + Report(bank, "op_003") + " t",
                  {}});
}

}  // namespace road_obox

void CheckObox(const Bank& bank) {
  road_obox::CheckNewLoans(bank);
  road_obox::CheckTopUps(bank);
  road_obox::CheckDecreases(bank);
  road_obox::CheckQualityChanges(bank);
  // The flows' statements state every candidate and the ten largest, which holds
  // only while the candidates are fewer than the ten the forms keep.
  if (!bank.beyond_cuts) {
    road_obox::CheckFundFlows(bank, 1, "lq_003");
    road_obox::CheckFundFlows(bank, 2, "lq_004");
  }
  road_obox::CheckLiquidity(bank);
  road_obox::CheckCash(bank);
  road_obox::CheckPlacements(bank);
  road_obox::CheckFormStock(bank);
}

}  // namespace tarvik::road
