// LAPBUL 202401_0 after the road (the forms, then the update-data phase),
// stated from the core-banking tables of 31 January 2024.
//
// The statements assume the demo bank's system parameters: the optional
// switches of the forms are off, and the bank is second generation (daily
// history tables) unless `first_generation` says it keeps month-end tables in
// the snapshot database ("PQA Gen 1", "RE Folder").
//
// The update-data phase books differences between Form 01 and the detail forms
// onto detail rows; the demo's Form 01 template holds none of the positions
// those bookings read, so the detail forms keep their own figures. What the
// phase always rewrites (the Form 01 head groups and consolidated office, the
// Form 02 totals and profit, the Form 08 carrying amounts) is stated as the
// phase leaves it.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/internal/delivery/http/road_checks.h"
#include "tests/internal/delivery/http/road_invariants.h"
#include "pkg/database/table_names.h"

namespace tarvik::road {
namespace {

using database::Param;
using database::Qualified;

constexpr char kMonthEnd[] = "2024-01-31";
constexpr char kMonthEndSuffix[] = "240131";
constexpr char kYearEnd[] = "2023-12-31";
constexpr char kYearEndSuffix[] = "231231";
constexpr char kPrefix[] = "202401_0_";
constexpr char kConsolidated[] = "000";
// The report's account numbers as the forms write them: ASCII letters and digits.
constexpr char kCleaned[] = "'[^A-Za-z0-9]'";

// Figures by name: the key columns joined by '|', then '|' and the amount's
// column. A set of keys without amounts holds NaN under each key.
using Figures = std::map<std::string, double>;
constexpr double kPresent = std::numeric_limits<double>::quiet_NaN();

std::vector<Param> Join(std::vector<Param> a, const std::vector<Param>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A ledger amount (two decimals) in cents, so that sums and the rounding of
// halves come out exactly as the decimal text reads.
int64_t Cents(const std::string& text) {
  if (text.empty()) return 0;
  const bool negative = text[0] == '-';
  const size_t start = negative || text[0] == '+' ? 1 : 0;
  const size_t point = text.find('.');
  const std::string whole = text.substr(start, point == std::string::npos ? std::string::npos : point - start);
  const std::string frac = ((point == std::string::npos ? "" : text.substr(point + 1)) + "00").substr(0, 2);
  const int64_t cents = (whole.empty() ? 0 : std::stoll(whole)) * 100 + std::stoll(frac);
  return negative ? -cents : cents;
}

// Whole currency units, halves away from zero, as the forms round.
double Whole(int64_t cents) { return static_cast<double>(cents >= 0 ? (cents + 50) / 100 : -((-cents + 50) / 100)); }

// Every `mark` of a statement's text replaced by `with`.
std::string Fill(std::string text, const std::string& mark, const std::string& with) {
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + with.size()))
    text.replace(at, mark.size(), with);
  return text;
}

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// One position of a ledger form template and its account list.
struct Position {
  std::string sandi_pos, deskripsi, kode_perk;
  bool Deduction() const { return deskripsi.find("-/-") != std::string::npos; }
};

// Ledger balances of one date in cents: office (the branch code, "000" for the
// whole bank) to account to balance.
using Ledger = std::map<std::string, std::map<std::string, int64_t>>;

class LapbulInvariants {
 public:
  explicit LapbulInvariants(const Bank& bank) : bank_(bank) {}

  void Check() {
    branches_ = Branches();
    ledger_ = ReadLedger(kMonthEnd, kMonthEndSuffix);
    CheckBalanceSheet();
    CheckOfficeCopiedForms();
    CheckLoans();
    CheckDeposits();
    CheckInterbank();
    CheckAssets();
    CheckCounterparties();
    CheckRatiosAndCashFlow();
    CheckAttachments();
  }

 private:
  std::string Core(const std::string& table) const { return Qualified(bank_.main, table); }
  std::string Form(const std::string& suffix) const {
    return Qualified(bank_.reporting, std::string(kPrefix) + "lbi_2018_" + suffix);
  }

  // The month-end rows of a daily history (`kredit`, `tabung`, `deposito`,
  // `acc`), aliased h: the history of the date, or the dated table of the
  // snapshot database on the first generation.
  struct Dated {
    std::string table, when;
    std::vector<Param> args;
  };
  Dated MonthEnd(const std::string& name, const char* date, const char* suffix) const {
    if (bank_.first_generation) return {Snapshot(bank_, name + "_" + suffix, "h"), "TRUE", {}};
    return {Core(name + "_history") + " h", "h.tanggal = ?", {Param(date)}};
  }

  // Runs a statement whose first `keys` columns name a figure and whose other
  // columns are its amounts. A key read twice is a fault of its own.
  std::optional<Figures> Read(const std::string& invariant, const std::string& sql, const std::vector<Param>& args,
                              size_t keys) {
    auto rows = bank_.db.QueryV(sql, args);
    if (!rows) {
      ADD_FAILURE() << invariant << ": " << rows.error().Message() << "\n" << sql;
      return std::nullopt;
    }
    Figures out;
    std::vector<std::string> twice;
    const auto& names = rows->ColumnNames();
    for (const auto& row : *rows) {
      std::string key;
      for (size_t i = 0; i < keys; ++i) key += (i ? "|" : "") + row[i].Text();
      if (names.size() == keys) {
        if (!out.emplace(key, kPresent).second) twice.push_back(key);
        continue;
      }
      for (size_t i = keys; i < names.size(); ++i)
        if (!out.emplace(key + "|" + names[i], row[i].AsDouble()).second) twice.push_back(key + "|" + names[i]);
    }
    if (!twice.empty()) ADD_FAILURE() << invariant << ": read more than once: " << List(twice);
    return out;
  }

  static std::string List(const std::vector<std::string>& items) {
    std::ostringstream s;
    for (size_t i = 0; i < items.size() && i < 20; ++i) s << (i ? ", " : "") << items[i];
    if (items.size() > 20) s << " … (" << items.size() << " in all)";
    return s.str();
  }

  // The form holds exactly the expected figures. An empty expectation would
  // prove nothing about a form the demo bank fills, so it fails too.
  static void ExpectSame(const std::string& invariant, const Figures& expected, const Figures& actual) {
    if (expected.empty()) {
      ADD_FAILURE() << invariant << ": the core data give nothing to compare";
      return;
    }
    std::vector<std::string> missing, extra, differ;
    for (const auto& [key, want] : expected) {
      auto it = actual.find(key);
      if (it == actual.end()) {
        missing.push_back(key + Amount(want));
      } else if (!std::isnan(want) && std::fabs(it->second - want) > 0.005) {
        differ.push_back(key + ": expected" + Amount(want) + ", found" + Amount(it->second));
      }
    }
    for (const auto& [key, have] : actual)
      if (!expected.count(key)) extra.push_back(key + Amount(have));
    if (!missing.empty()) ADD_FAILURE() << invariant << ": missing " << List(missing);
    if (!extra.empty()) ADD_FAILURE() << invariant << ": not in the core data " << List(extra);
    if (!differ.empty()) ADD_FAILURE() << invariant << ": " << List(differ);
  }

  void Compare(const std::string& invariant, const std::string& expected_sql, const std::vector<Param>& args,
               const std::string& actual_sql, size_t keys) {
    auto expected = Read(invariant, expected_sql, args, keys);
    auto actual = Read(invariant, actual_sql, {}, keys);
    if (expected && actual) ExpectSame(invariant, *expected, *actual);
  }

  void Compare(const std::string& invariant, const Figures& expected, const std::string& actual_sql, size_t keys) {
    if (auto actual = Read(invariant, actual_sql, {}, keys)) ExpectSame(invariant, expected, *actual);
  }

  // " 1234.00", or nothing for a key without an amount.
  static std::string Amount(double v) {
    if (std::isnan(v)) return "";
    std::ostringstream s;
    s.precision(2);
    s << " " << std::fixed << v;
    return s.str();
  }

  std::string Setting(const std::string& key) {
    auto row = bank_.db.QueryRow(
        "SELECT s.keyvalue FROM " + Qualified(bank_.sys, "sys_mysysid") + " s WHERE s.KEYNAME = ?", key);
    if (!row) ADD_FAILURE() << "system parameter " << key << ": " << row.error().Message();
    return row && *row ? Trim((**row)[0].Text()) : "";
  }

  bool HasTable(const std::string& db, const std::string& table) {
    auto row = bank_.db.QueryRow(
        "SELECT COUNT(*) FROM information_schema.TABLES t WHERE t.TABLE_SCHEMA = ? AND t.TABLE_NAME = ?", db,
        database::TableName(db, table));
    return row && *row && (**row)[0].AsInt() > 0;
  }

  std::vector<std::string> Branches() {
    std::vector<std::string> out;
    auto rows = bank_.db.Query("SELECT DISTINCT k.sandi_cabang FROM " + Core("app_kode_kantor") +
                               " k WHERE k.sandi_cabang <> '' ORDER BY k.sandi_cabang");
    if (!rows) ADD_FAILURE() << "offices of app_kode_kantor: " << rows.error().Message();
    if (rows)
      for (const auto& r : *rows) out.push_back(r[0].Text());
    EXPECT_FALSE(out.empty()) << "the demo bank has branch offices";
    return out;
  }

  // Balances per branch code of the account's office; the whole bank's under
  // "000" also counts the rows of offices no branch code names.
  Ledger ReadLedger(const char* date, const char* suffix) {
    Ledger out;
    const Dated acc = MonthEnd("acc", date, suffix);
    auto rows =
        bank_.db.QueryV("SELECT k.sandi_cabang, h.kode_perk, SUM(h.saldo_akhir) FROM " + acc.table + " LEFT JOIN " +
                            Core("app_kode_kantor") + " k ON k.kode_kantor = h.kode_kantor WHERE " + acc.when +
                            " GROUP BY k.sandi_cabang, h.kode_perk",
                        acc.args);
    if (!rows) {
      ADD_FAILURE() << "ledger of " << date << ": " << rows.error().Message();
      return out;
    }
    for (const auto& r : *rows) {
      const int64_t cents = Cents(r[2].Text());
      out[kConsolidated][r[1].Text()] += cents;
      if (!r[0].Text().empty()) out[r[0].Text()][r[1].Text()] += cents;
    }
    EXPECT_FALSE(out.empty()) << "the demo bank has ledger balances at " << date;
    return out;
  }

  // An account list ("a; b; -c") evaluated over one office's balances; an
  // account the office has no balance of counts 0.
  static double Evaluate(const Ledger& ledger, const std::string& office, const std::string& list) {
    int64_t cents = 0;
    auto it = ledger.find(office);
    std::istringstream in(list);
    for (std::string item; std::getline(in, item, ';');) {
      item = Trim(item);
      if (item.empty()) continue;
      const bool minus = item[0] == '-';
      if (minus) item = Trim(item.substr(1));
      int64_t v = 0;
      if (it != ledger.end()) {
        auto acc = it->second.find(item);
        if (acc != it->second.end()) v = acc->second;
      }
      cents += minus ? -v : v;
    }
    return Whole(cents);
  }

  std::vector<Position> Positions(const std::string& table, const std::string& where) {
    std::vector<Position> out;
    auto rows = bank_.db.Query("SELECT t.sandi_pos, t.deskripsi, t.kode_perk FROM " + Core(table) + " t WHERE " +
                               where + " ORDER BY t.id");
    if (!rows) {
      ADD_FAILURE() << "template " << table << ": " << rows.error().Message();
      return out;
    }
    for (const auto& r : *rows) out.push_back({r[0].Text(), r[1].Text(), r[2].Text()});
    EXPECT_FALSE(out.empty()) << "template " << table << " has positions";
    return out;
  }

  // Forms 01, 01_1 and 02: a row per office (the whole bank and every branch)
  // and template position, whose signed ledger amount (`saldo_real`) is the
  // position's accounts at that office.
  struct LedgerForm {
    std::string name, suffix;
    bool deduction_positive;            // "-/-" rows report the amount as a positive number
    std::set<std::string> not_from_gl;  // positions the update phase takes from other forms
  };

  void CheckBalanceSheet() {
    const std::vector<LedgerForm> forms = {
        {"Form 01", "01", true, {"1204000000", "2203000000", "3105010000", "3105020000"}},
        {"Form 01_1", "01_1", false, {"6102010000", "6201010100", "6201010200", "6201020100", "6201020300"}},
        // 4102990000 takes what the balance check books between the two forms.
        {"Form 02", "02", true, {"4102990000"}},
    };
    for (const auto& f : forms) {
      const auto positions =
          Positions("lbi_2018_" + f.suffix,
                    "t.sandi_pos <> '' AND (t.sandi_kantor IS NULL OR t.sandi_kantor = '') AND t.deskripsi <> ''");
      std::vector<std::string> offices = branches_;
      offices.push_back(kConsolidated);
      Figures real, amount;
      for (const auto& office : offices)
        for (const auto& p : positions)
          real[office + "|" + p.sandi_pos + "|saldo_real"] = Evaluate(ledger_, office, p.kode_perk);
      Compare(
          f.name + " holds each position at the whole bank and every branch, its signed amount the ledger's", real,
          "SELECT f.sandi_kantor, f.sandi_pos, f.saldo_real FROM " + Form(f.suffix) + " f WHERE f.sandi_kantor <> ''",
          2);
      for (const auto& branch : branches_) {
        double head[4] = {0, 0, 0, 0};
        for (const auto& p : positions) {
          const double v = Evaluate(ledger_, branch, p.kode_perk);
          const double reported = f.deduction_positive && p.Deduction() ? std::fabs(v) : v;
          if (f.suffix == "01" && IsHead(p.sandi_pos)) continue;
          const int group = p.sandi_pos[0] - '0';
          if (group >= 1 && group <= 3) head[group] += p.Deduction() ? -reported : reported;
          // Form 02's totals (no accounts of their own) are rolled up from its lines.
          if (f.suffix == "02" && p.kode_perk.empty()) continue;
          if (!f.not_from_gl.count(p.sandi_pos)) amount[branch + "|" + p.sandi_pos + "|jumlah"] = reported;
        }
        // The head groups are summed by the update-data phase, which a read-only core never reaches.
        if (f.suffix == "01" && !bank_.core_read_only)
          for (const auto& p : positions)
            if (IsHead(p.sandi_pos)) amount[branch + "|" + p.sandi_pos + "|jumlah"] = head[p.sandi_pos[0] - '0'];
      }
      // The whole bank reports the sum of its branches.
      for (const auto& p : positions) {
        if (f.not_from_gl.count(p.sandi_pos) || (f.suffix == "02" && p.kode_perk.empty())) continue;
        double sum = 0;
        for (const auto& branch : branches_) sum += amount[branch + "|" + p.sandi_pos + "|jumlah"];
        amount[std::string(kConsolidated) + "|" + p.sandi_pos + "|jumlah"] = sum;
      }
      std::string skip;
      std::set<std::string> skipped = f.not_from_gl;
      if (f.suffix == "02")
        for (const auto& p : positions)
          if (p.kode_perk.empty()) skipped.insert(p.sandi_pos);
      if (f.suffix == "01" && bank_.core_read_only)
        for (const auto& p : positions)
          if (IsHead(p.sandi_pos)) skipped.insert(p.sandi_pos);
      std::erase_if(amount, [&](const auto& kv) {
        const auto& key = kv.first;  // office|sandi_pos|jumlah
        const size_t a = key.find('|'), b = key.find('|', a + 1);
        return skipped.count(key.substr(a + 1, b - a - 1)) > 0;
      });
      for (const auto& pos : skipped) skip += (skip.empty() ? "'" : ", '") + pos + "'";
      Compare(f.name + " reports each branch's ledger amount, the head groups their lines and the bank their sum",
              amount,
              "SELECT f.sandi_kantor, f.sandi_pos, f.jumlah FROM " + Form(f.suffix) + " f WHERE f.sandi_kantor <> ''" +
                  (skip.empty() ? "" : " AND f.sandi_pos NOT IN (" + skip + ")"),
              2);
    }
  }

  static bool IsHead(const std::string& pos) {
    return pos == "1000000000" || pos == "2000000000" || pos == "3000000000";
  }

  // Forms 09, 10 and 14 copy the head office's positions to every branch with
  // the branch's ledger amounts; 09.1 and 14.1 give each office's remainder
  // line when it is at least a quarter of the office's form.
  void CheckOfficeCopiedForms() {
    struct Copied {
      std::string name, suffix, remainder, detail_name, detail_suffix, detail_setting;
    };
    const std::vector<Copied> forms = {
        {"Form 09", "09", "1299990000", "Form 09.1", "09_1", "APP_SETTING_DAFTAR_ASET_LAINNYA_RINCI"},
        {"Form 10", "10", "", "", "", ""},
        {"Form 14", "14", "2299990000", "Form 14.1", "14_1", "APP_SETTING_LIABILITAS_LAINNYA_RINCI"},
    };
    for (const auto& f : forms) {
      const auto positions = Positions("lbi_2018_" + f.suffix, "t.sandi_kantor = '001' AND t.sandi_pos <> ''");
      Figures expected, detail;
      for (const auto& branch : branches_) {
        double total = 0, remainder = 0;
        bool has_remainder = false;
        for (const auto& p : positions) {
          const double v = Evaluate(ledger_, branch, p.kode_perk);
          const double amount = p.Deduction() ? std::fabs(v) : v;
          expected[branch + "|" + p.sandi_pos + "|jumlah"] = amount;
          total += amount;
          if (p.sandi_pos == f.remainder && !has_remainder) {
            remainder = amount;
            has_remainder = true;
          }
        }
        if (has_remainder && remainder > 0 && remainder * 4 >= total) detail[branch + "|Lainnya|jumlah"] = remainder;
      }
      Compare(f.name + " holds the head office's positions at every branch with the branch's ledger amounts", expected,
              "SELECT f.sandi_kantor, f.sandi_pos, f.jumlah FROM " + Form(f.suffix) + " f WHERE f.sandi_kantor <> ''",
              2);
      if (f.detail_suffix.empty()) continue;
      // With the breakdown on, the line is split into detail accounts that need
      // not add up to it; the demo bank keeps it off.
      if (EqualsFold(Setting(f.detail_setting), "YA")) continue;
      Compare(f.detail_name + " holds one \"Lainnya\" line per office whose remainder " + f.remainder +
                  " is at least a quarter of its " + f.name,
              detail, "SELECT f.sandi_kantor, f.uraian, f.jumlah FROM " + Form(f.detail_suffix) + " f", 2);
    }
  }

  static bool EqualsFold(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
        return false;
    return true;
  }

  // A statement of the core database: each `$mark` takes its value, then each
  // {name} becomes the core table of that name.
  std::string Sql(std::string text, const std::vector<std::pair<std::string, std::string>>& marks = {}) const {
    for (const auto& [mark, value] : marks) text = Fill(text, "$" + mark, value);
    for (size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at)) {
      const size_t end = text.find('}', at);
      const std::string table = Core(text.substr(at + 1, end - at - 1));
      text.replace(at, end - at + 1, table);
      at += table.size();
    }
    return text;
  }

  // The month-end loans that Form 06 reports: every loan of a customer at an
  // office of `app_kode_kantor` (the demo bank, as a real bank, gives each a
  // product, and each loan with a balance a customer). The second generation
  // reports the loans with a balance; the
  // first also the open ones (status 1) without, and takes the snapshot's
  // `saldo_bank` as the balance where it has one.
  std::string Loans(const std::string& select, const Dated& src, const std::string& joins = "") const {
    return Sql(
        select + R"(
      FROM $source
      JOIN {kredit} c ON c.no_rekening = h.no_rekening
      JOIN {nasabah} n ON n.nasabah_id = c.nasabah_id
      JOIN {app_kode_kantor} k ON k.kode_kantor = c.kode_kantor $joins
      WHERE $when AND $held AND k.sandi_cabang <> '')",
        {{"source", src.table},
         {"joins", joins},
         {"when", src.when},
         {"held", bank_.first_generation ? "(h.baki_debet > 0 OR c.status = 1)" : "h.baki_debet > 0"},
         {"balance", bank_.first_generation ? "CASE WHEN h.saldo_bank >= 0 THEN h.saldo_bank ELSE h.baki_debet END"
                                            : "h.baki_debet"}});
  }

  void CheckLoans() {
    const Dated loans = MonthEnd("kredit", kMonthEnd, kMonthEndSuffix);
    Compare("Form 06 holds every loan of the month-end snapshot, at its office, with the snapshot's balance",
            Loans("SELECT k.sandi_cabang, h.no_rekening, ROUND(MAX($balance)) AS baki_debet", loans) +
                " GROUP BY k.sandi_cabang, h.no_rekening",
            loans.args, "SELECT f.sandi_kantor, f.no_rekening_cbs, f.baki_debet FROM " + Form("06") + " f", 2);

    std::string pledged =
        Loans("SELECT k.sandi_cabang, REGEXP_REPLACE(h.no_rekening, $cleaned, ''), a.agunan_id", loans,
              "JOIN {kre_agunan_relasi} r ON r.no_rekening = h.no_rekening "
              "JOIN {kre_agunan} a ON a.agunan_id = r.agunan_id");
    pledged = Fill(pledged, "$cleaned", kCleaned);
    if (EqualsFold(Setting("LBI_IKATAN_AGUNAN_Z"), "Tidak Dilaporkan"))
      pledged += " AND LOWER(TRIM(r.ikatan_agunan_detail)) <> 'z'";
    Compare("Form 06.1 holds each collateral pledged to a loan of Form 06, once", pledged, loans.args,
            "SELECT f.sandi_kantor, f.no_rekening, f.kode_register_agunan FROM " + Form("06_1") + " f", 3);

    // Each collateral of a loan whose foreclosures (700) up to the month end
    // exceed their repayments (701 to 799), with that remainder, at the office
    // that booked the foreclosure.
    Compare("Form 07 holds each collateral of a loan still foreclosed at the month end, with the remaining amount",
            Sql(R"(
      SELECT v.office, v.no_rekening, a.agunan_id, v.remaining AS jumlah
      FROM (SELECT t.no_rekening,
                   MIN(IF(t.my_kode_trans = 700, k.sandi_cabang, NULL)) AS office,
                   ROUND(SUM(IF(t.my_kode_trans = 700, t.pokok, 0))
                         - SUM(IF(t.kode_trans BETWEEN 701 AND 799 OR t.my_kode_trans BETWEEN 701 AND 799,
                                  t.pokok, 0))) AS remaining
            FROM {kretrans} t
            LEFT JOIN {app_kode_kantor} k ON k.kode_kantor = t.kode_kantor
            WHERE t.tgl_trans <= ?
            GROUP BY t.no_rekening
            HAVING SUM($foreclosure) > 0 AND remaining > 0) v
      JOIN {kre_agunan_relasi} r ON r.no_rekening = v.no_rekening
      JOIN {kre_agunan} a ON a.agunan_id = r.agunan_id)",
                {{"foreclosure",
                  bank_.first_generation ? "t.my_kode_trans = 700" : "t.my_kode_trans = 700 AND t.kode_trans = 700"}}),
            {kMonthEnd},
            "SELECT f.sandi_kantor, f.no_rekening_internal, f.agunan_id_internal, f.jumlah FROM " + Form("07") + " f",
            3);

    // Principal written off (class 8) less collected (class 9); interest of
    // the write-offs (800) less the collected interest, never below 0.
    Compare("Form 15 holds each written-off loan still owing principal or interest, with both",
            Sql(R"(
      SELECT v.office, v.account, GREATEST(ROUND(v.debius), 0) AS saldo_pokok, GREATEST(v.interest, 0) AS tgk_bunga
      FROM (SELECT k.sandi_cabang AS office, REGEXP_REPLACE(t.no_rekening, $cleaned, '') AS account,
                   SUM(CASE FLOOR(t.my_kode_trans / 100) WHEN 8 THEN t.pokok WHEN 9 THEN -t.pokok ELSE 0 END) AS debius,
                   ROUND(SUM(IF(t.my_kode_trans = 800, t.bunga, 0)))
                     - ROUND(SUM(IF(FLOOR(t.my_kode_trans / 100) = 9, t.bunga, 0))) AS interest,
                   SUM(IF(t.my_kode_trans = 800, t.bunga, 0)) - SUM(IF(t.my_kode_trans = 900, t.bunga, 0)) AS owed
            FROM {kretrans} t
            JOIN {kredit} c ON c.no_rekening = t.no_rekening
            JOIN {app_kode_kantor} k ON k.kode_kantor = c.kode_kantor
            WHERE t.tgl_trans <= ? AND k.sandi_cabang <> ''
            GROUP BY t.no_rekening, k.sandi_cabang) v
      WHERE v.debius > 0 OR (v.debius = 0 AND v.owed > 0))",
                {{"cleaned", kCleaned}}),
            {kMonthEnd}, "SELECT f.sandi_kantor, f.no_rekening, f.saldo_pokok, f.tgk_bunga FROM " + Form("15") + " f",
            2);

    // A written-off loan has left the books: it is reported among the
    // written-off loans, never also among the outstanding ones.
    ExpectNoRows(bank_, "No loan is in both Form 06 (outstanding) and Form 15 (written off)",
                 road::Sql{Fill("SELECT f.sandi_kantor, f.no_rekening_cbs, w.sandi_kantor AS kantor_15 FROM " +
                                    Form("06") + " f JOIN " + Form("15") +
                                    " w ON w.no_rekening = REGEXP_REPLACE(f.no_rekening_cbs, $cleaned, '')",
                                "$cleaned", kCleaned),
                           {}});
  }

  void CheckDeposits() {
    const Dated savings = MonthEnd("tabung", kMonthEnd, kMonthEndSuffix);
    // Two accounts whose numbers clean to the same one (TAB-002 and TAB002) add up under it.
    Compare("Form 11 holds every savings account with a month-end balance, with it",
            Sql(R"(
      SELECT k.sandi_cabang, REGEXP_REPLACE(h.no_rekening, $cleaned, '') AS rek, SUM(ROUND(h.saldo_akhir)) AS nominal
      FROM $source
      JOIN {tabung} t ON t.no_rekening = h.no_rekening
      JOIN {app_kode_kantor} k ON k.kode_kantor = t.kode_kantor
      WHERE $when AND h.saldo_akhir > 0 AND h.no_rekening <> '' AND k.sandi_cabang <> ''
      GROUP BY k.sandi_cabang, rek)",
                {{"source", savings.table}, {"when", savings.when}, {"cleaned", kCleaned}}),
            savings.args,
            "SELECT f.sandi_kantor, f.no_rekening, SUM(f.nominal) AS nominal FROM " + Form("11") +
                " f GROUP BY f.sandi_kantor, f.no_rekening",
            2);

    const Dated deposits = MonthEnd("deposito", kMonthEnd, kMonthEndSuffix);
    Compare("Form 12 holds every time deposit with a month-end balance, its customer and office known, with it",
            Sql(R"(
      SELECT k.sandi_cabang, h.no_rekening, ROUND(h.saldo_akhir) AS nominal
      FROM $source
      JOIN {deposito} d ON d.no_rekening = h.no_rekening
      JOIN {nasabah} n ON n.nasabah_id = d.nasabah_id
      JOIN {app_kode_kantor} k ON k.kode_kantor = d.kode_kantor
      WHERE $when AND h.saldo_akhir > 0 AND h.no_rekening <> '')",
                {{"source", deposits.table}, {"when", deposits.when}}),
            deposits.args, "SELECT f.sandi_kantor, f.no_rekening_cbs, f.nominal FROM " + Form("12") + " f", 2);
  }

  // Balance of a principal column up to the month end: class 1 adds, class 2 takes away.
  static std::string Principal(const std::string& column) {
    return "SUM(CASE FLOOR(t.my_kode_trans / 100) WHEN 1 THEN t." + column + " WHEN 2 THEN -t." + column +
           " ELSE 0 END)";
  }

  void CheckInterbank() {
    const std::string own = Setting("LBI_SANDI_BANK");
    if (bank_.core_read_only) {
      // Form 05 ended "error" at its refused core write: the report keeps the
      // rows it was made with (the template's), never an emptied or half-filled table.
      Compare("Form 05 keeps the rows its report was made with when its write to the core is refused",
              "SELECT t.sandi_kantor, t.sandi_bank, t.jumlah FROM " + Core("lbi_2018_05") + " t", {},
              "SELECT f.sandi_kantor, f.sandi_bank, f.jumlah FROM " + Form("05") + " f", 2);
    } else {
      // Placements at other banks: neither code is the bank's own, the kind is not 998.
      Compare(
          "Form 05 holds each placement at another bank with a positive balance of its kind, with it",
          Sql(R"(
      SELECT v.office, v.no_rekening, ROUND(v.amount) AS jumlah
      FROM (SELECT k.sandi_cabang AS office, t.no_rekening,
                   CASE WHEN b.jenis = '10' THEN $giro
                        WHEN b.jenis IN ('20', '25') THEN $tab
                        WHEN b.jenis IN ('30', '35', '40') THEN $dep ELSE 0 END AS amount
            FROM {abatrans} t
            JOIN {aba} b ON b.no_rekening = t.no_rekening
            LEFT JOIN {app_kode_kantor} k ON k.kode_kantor = b.kode_kantor
            WHERE t.tgl_trans <= ?
              AND (b.sandi_bank <> ? OR (b.sandi_bank IS NULL AND b.sandi_bpr IS NOT NULL))
              AND (b.sandi_bpr <> ? OR (b.sandi_bpr IS NULL AND b.sandi_bank IS NOT NULL))
              AND b.jenis_bank <> '998'
            GROUP BY t.no_rekening) v
      WHERE v.amount > 0)",
              {{"giro", Principal("giro_pokok")}, {"tab", Principal("tab_pokok")}, {"dep", Principal("dep_pokok")}}),
          {kMonthEnd, own, own}, "SELECT f.sandi_kantor, f.no_rekening_internal, f.jumlah FROM " + Form("05") + " f",
          2);
    }

    Compare("Form 13 holds each savings or deposit of another bank with a positive balance, with it",
            Sql(R"(
      SELECT v.office, v.no_rekening, ROUND(v.amount) AS nominal
      FROM (SELECT k.sandi_cabang AS office, t.no_rekening,
                   CASE b.jenis WHEN '20' THEN $tab WHEN '30' THEN $dep ELSE 0 END AS amount
            FROM {abptrans} t
            JOIN {abp} b ON b.no_rekening = t.no_rekening
            LEFT JOIN {app_kode_kantor} k ON k.kode_kantor = b.kode_kantor
            WHERE t.tgl_trans <= ? AND b.sandi_bank <> ? AND b.sandi_bpr <> ? AND b.jenis_bank <> '998'
            GROUP BY t.no_rekening) v
      WHERE v.amount > 0)",
                {{"tab", Principal("tab_pokok")}, {"dep", Principal("dep_pokok")}}),
            {kMonthEnd, own, own}, "SELECT f.sandi_kantor, f.no_rekening, f.nominal FROM " + Form("13") + " f", 2);

    // Each figure in the column of the form's regulator line: Form 00.07's
    // balance in `baki_debet` (with its office in `kode_kantor`, where the
    // update phase books by office), Form 00.15's kind in `sandi` and its
    // balance in `nominal`.
    struct Borrowings {
      std::string name, suffix, kinds, office, code, balance;
    };
    for (const auto& f : {Borrowings{"Form 00.07", "00_7", "'50', '55', '59', '99'", "kode_kantor", "", "baki_debet"},
                          Borrowings{"Form 00.15", "00_15", "'60', '65', '69'", "sandi_kantor", "sandi", "nominal"}}) {
      const bool coded = !f.code.empty();
      Compare(f.name + " holds each borrowing of its kinds with a balance, with it, in its regulator line's columns",
              Sql(R"(
      SELECT k.sandi_cabang, t.no_rekening$kind, ROUND($balance) AS $column
      FROM {abptrans} t
      JOIN {abp} b ON b.no_rekening = t.no_rekening
      LEFT JOIN {app_kode_kantor} k ON k.kode_kantor = b.kode_kantor
      WHERE t.tgl_trans <= ? AND b.jenis IN ($kinds)
      GROUP BY t.no_rekening, k.sandi_cabang, b.jenis
      HAVING $balance > 0)",
                  {{"balance", Principal("kre_pokok")},
                   {"column", f.balance},
                   {"kinds", f.kinds},
                   {"kind", coded ? ", b.jenis" : ""}}),
              {kMonthEnd},
              "SELECT f." + f.office + ", f.no_rekening_internal" + (coded ? ", f." + f.code : "") + ", f." +
                  f.balance + " FROM " + Form(f.suffix) + " f",
              coded ? 3 : 2);
    }
  }

  void CheckAssets() {
    // An item counts while it is in use (status not 3, no removal of class 3)
    // with a positive carrying amount; an item of an office the bank does not
    // list counts at the head office, the lowest branch code. After the update
    // phase the carrying amount is cost less depreciation.
    Compare("Form 08 holds each office and asset kind in use, with the cost and depreciation of its items",
            Sql(R"(
      SELECT IFNULL(NULLIF(k.sandi_cabang, ''),
                    (SELECT MIN(o.sandi_cabang) FROM {app_kode_kantor} o WHERE o.sandi_cabang <> '')) AS office,
             j.sandi_ojk,
             SUM(IF($counted, ROUND(i.nilai_perolehan), 0)) AS biaya_perolehan,
             SUM(IF($counted, ROUND(v.depreciation), 0)) AS akum_penyusutan,
             SUM(IF($counted, ROUND(i.nilai_perolehan) - ROUND(v.depreciation), 0)) AS nilai_tercatat
      FROM {inventaris} i
      JOIN {inv_kode_jenis} j ON j.kode_jenis = i.kode_jenis
      LEFT JOIN {app_kode_kantor} k ON k.kode_kantor = i.kode_kantor
      LEFT JOIN (SELECT t.inventaris_id,
                        SUM(CASE FLOOR(t.my_kode_trans / 100) WHEN 1 THEN t.pokok WHEN 2 THEN -t.pokok ELSE 0 END)
                          AS carrying,
                        SUM(IF(FLOOR(t.my_kode_trans / 100) = 2, t.pokok, 0)) AS depreciation,
                        MAX(FLOOR(t.my_kode_trans / 100) = 3) AS removed
                 FROM {invtrans} t WHERE t.tgl_trans <= ? GROUP BY t.inventaris_id) v
        ON v.inventaris_id = i.inventaris_id
      WHERE i.status <> 3 AND j.sandi_ojk <> ''
      GROUP BY office, j.sandi_ojk)",
                {{"counted", "(v.removed = 0 AND v.carrying > 0)"}}),
            {kMonthEnd},
            "SELECT f.sandi_kantor, f.jenis_aset, f.biaya_perolehan, f.akum_penyusutan, f.nilai_tercatat FROM " +
                Form("08") + " f",
            2);

    Compare("Form 17 holds each property acquired (400) by the month end and not yet depreciated (500) away",
            Sql(R"(
      SELECT k.sandi_cabang, REGEXP_REPLACE(i.inventaris_id, $cleaned, ''), ROUND(i.pokok) AS nilai_perolehan,
             ROUND(IFNULL(d.depreciation, 0)) AS akumulasi_penyusutan,
             ROUND(i.pokok - IFNULL(d.depreciation, 0)) AS jumlah
      FROM {invtrans} i
      JOIN {inventaris} m ON m.inventaris_id = i.inventaris_id
      JOIN {app_kode_kantor} k ON k.kode_kantor = m.kode_kantor
      LEFT JOIN (SELECT t.inventaris_id, SUM(t.pokok) AS depreciation FROM {invtrans} t
                 WHERE t.my_kode_trans = 500 AND t.tgl_trans <= ? GROUP BY t.inventaris_id) d
        ON d.inventaris_id = i.inventaris_id
      WHERE i.my_kode_trans = 400 AND i.tgl_trans <= ? AND i.pokok - IFNULL(d.depreciation, 0) > 0)",
                {{"cleaned", kCleaned}}),
            {kMonthEnd, kMonthEnd},
            "SELECT f.sandi_kantor, f.no_register, f.nilai_perolehan, f.akumulasi_penyusutan, f.jumlah FROM " +
                Form("17") + " f",
            2);
  }

  // Form 00.16: every customer of a branch (by the customer's own office) who
  // holds savings, a time deposit or a loan (`saldo_bank`) with a month-end
  // balance, and every bank of a branch's placements and borrowings with a
  // positive balance, each once.
  void CheckCounterparties() {
    const std::string at_branch =
        "EXISTS (SELECT 1 FROM {app_kode_kantor} o WHERE o.sandi_cabang <> '' "
        "AND (o.sandi_cabang = $office OR o.kode_kantor = $office))";
    std::vector<std::string> parts;
    std::vector<Param> args;
    struct Holding {
      std::string account, balance;
    };
    for (const auto& h :
         {Holding{"tabung", "saldo_akhir"}, Holding{"deposito", "saldo_akhir"}, Holding{"kredit", "saldo_bank"}}) {
      const Dated src = MonthEnd(h.account, kMonthEnd, kMonthEndSuffix);
      parts.push_back(Sql(R"(
      SELECT REGEXP_REPLACE(n.nasabah_id, $cleaned, '') AS id
      FROM $source
      JOIN {$account} x ON x.no_rekening = h.no_rekening
      JOIN {nasabah} n ON n.nasabah_id = x.nasabah_id
      WHERE $when AND h.$balance > 0 AND $at_branch)",
                          {{"at_branch", Fill(at_branch, "$office", "n.kode_kantor")},
                           {"source", src.table},
                           {"account", h.account},
                           {"balance", h.balance},
                           {"when", src.when},
                           {"cleaned", kCleaned}}));
      args = Join(args, src.args);
    }
    struct Banks {
      std::string table, trans;
      std::vector<std::string> columns;
    };
    for (const auto& b : {Banks{"aba", "abatrans", {"giro_pokok", "tab_pokok", "dep_pokok"}},
                          Banks{"abp", "abptrans", {"giro_pokok", "tab_pokok", "dep_pokok", "kre_pokok"}}}) {
      std::string positive;
      for (const auto& c : b.columns) positive += (positive.empty() ? "" : " OR ") + Principal(c) + " > 0";
      parts.push_back(Sql(R"(
      SELECT IF(TRIM(a.sandi_bank) <> '', TRIM(a.sandi_bank), TRIM(LEFT(a.sandi_bpr, 6))) AS id
      FROM {$table} a
      JOIN {$trans} t ON t.no_rekening = a.no_rekening
      WHERE t.tgl_trans <= ? AND $at_branch
      GROUP BY a.sandi_bank, a.sandi_bpr
      HAVING $positive)",
                          {{"at_branch", Fill(at_branch, "$office", "a.kode_kantor")},
                           {"table", b.table},
                           {"trans", b.trans},
                           {"positive", positive}}));
      args.push_back(kMonthEnd);
    }
    std::string all;
    for (const auto& part : parts) all += (all.empty() ? "" : " UNION ") + part;
    Compare("Form 00.16 holds each customer with a month-end balance and each bank with a positive position, once",
            "SELECT u.id FROM (" + all + ") u WHERE u.id <> ''", args,
            "SELECT f.id_pihak_lawan FROM " + Form("00_16") + " f", 1);
  }

  void CheckRatiosAndCashFlow() {
    // Without a ratio history every ratio is 0.
    const bool history = HasTable(bank_.main, "ratio_history");
    Compare("Form 00.08 holds each ratio of the month end from the ratio history, and 0 for one it lacks",
            Sql("SELECT t.sandi_pos, $ratio AS nilai_rasio FROM {lbi_2018_00_8} t",
                {{"ratio", history ? "IFNULL((SELECT MAX(r.nilai_ratio) FROM {ratio_history} r "
                                     "WHERE r.tanggal = ? AND r.kode_ratio = t.sandi_pos), 0)"
                                   : "0"}}),
            history ? std::vector<Param>{kMonthEnd} : std::vector<Param>{},
            "SELECT f.sandi_pos, f.nilai_rasio FROM " + Form("00_8") + " f", 1);

    // Each line's accounts over the whole bank, at the month end and at the
    // end of the year before.
    const Ledger last_year = ReadLedger(kYearEnd, kYearEndSuffix);
    Figures expected;
    auto rows = bank_.db.Query(Sql("SELECT t.sandi_pos, t.kode_perk FROM {lbi_2018_00_18} t"));
    if (!rows) ADD_FAILURE() << "template lbi_2018_00_18: " << rows.error().Message();
    if (rows)
      for (const auto& r : *rows) {
        expected[r[0].Text() + "|saldo_tahun_berjalan"] = Evaluate(ledger_, kConsolidated, r[1].Text());
        expected[r[0].Text() + "|jumlah_tahun_sebelumnya"] = Evaluate(last_year, kConsolidated, r[1].Text());
      }
    Compare("Form 00.18 holds each line with its accounts' whole-bank balances this month end and last year end",
            expected,
            "SELECT f.sandi_pos, f.saldo_tahun_berjalan, f.jumlah_tahun_sebelumnya FROM " + Form("00_18") + " f", 1);
  }

  // Form 00.19 holds the attachments the template lists when the report is made.
  void CheckAttachments() {
    Compare("Form 00.19 holds the attachments of its template", Sql("SELECT t.path FROM {lbi_2018_00_19} t"), {},
            "SELECT f.path FROM " + Form("00_19") + " f", 1);
  }

  const Bank& bank_;
  std::vector<std::string> branches_;
  Ledger ledger_;
};

}  // namespace

void CheckLapbul(const Bank& bank) { LapbulInvariants(bank).Check(); }

}  // namespace tarvik::road
