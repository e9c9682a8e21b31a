/*
 * Creates the empty monthly-report and SLIK template tables in the main database and seeds a few
 * ledger positions. A monthly table joins the columns its kind of form needs with those of its
 * layout from tablemap, while a SLIK table takes its columns from the layout alone. Positions come
 * last because they are inserted into tables made just before. Tables and positions already
 * present are left as they are, so the build can be repeated.
 */
#include "tools/demobank/templates.h"

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "pkg/errors/format.h"
#include "pkg/tablemap/tablemap.h"
#include "pkg/text/text.h"

namespace tarvik::demobank {
namespace {

// `type` is everything that follows the column name in the definition, default included, and is
// pasted into the SQL unquoted.
struct Col {
  std::string name;
  std::string type;
};

// The columns that the ledger forms read and write besides their layout.
const std::vector<Col>& LedgerColumns() {
  // clang-format off
  static const std::vector<Col> cols = {
      {"flag_detail", "VARCHAR(3) DEFAULT NULL"},
      {"sandi_kantor", "VARCHAR(10) DEFAULT NULL"},
      {"sandi_pos", "VARCHAR(20) DEFAULT NULL"},
      {"deskripsi", "VARCHAR(255) DEFAULT NULL"},
      {"kode_perk", "TEXT"},
      {"jumlah", "DECIMAL(22,2) DEFAULT 0"},
      {"saldo_real", "DECIMAL(22,2) DEFAULT 0"},
      {"saldo_nomin", "DECIMAL(22,2) DEFAULT 0"},
      {"selisih", "DECIMAL(22,2) DEFAULT 0"},
      {"penyesuaian", "DECIMAL(22,2) DEFAULT 0"},
      {"penyesuaian_temp", "DECIMAL(22,2) DEFAULT 0"},
      {"saldo_temp", "DECIMAL(22,2) DEFAULT 0"},
      {"selisih_action", "VARCHAR(50) DEFAULT NULL"},
  };
  // clang-format on
  return cols;
}

// Used for the two detail forms; the text column is called uraian here, where the ledger forms
// have deskripsi.
const std::vector<Col>& DetailColumns() {
  static const std::vector<Col> cols = {{"flag_detail", "VARCHAR(3) DEFAULT NULL"},
                                        {"sandi_kantor", "VARCHAR(10) DEFAULT NULL"},
                                        {"uraian", "VARCHAR(255) DEFAULT NULL"},
                                        {"jumlah", "DECIMAL(22,2) DEFAULT 0"}};
  return cols;
}

// Both columns default to an empty string rather than NULL, unlike the text columns of the other
// kinds.
const std::vector<Col>& AttachmentColumns() {
  static const std::vector<Col> cols = {{"flag_detail", "VARCHAR(3) DEFAULT ''"}, {"path", "VARCHAR(255) DEFAULT ''"}};
  return cols;
}

// Puts the form's own columns before those of the layout, behind an automatic `id`. `layout` may
// be null, in which case only the own columns are used.
std::string CreateSQL(const std::string& table, const std::vector<Col>& own, const tablemap::TableDef* layout) {
  std::vector<Col> cols = own;
  std::set<std::string> seen;  // MySQL column names ignore letter case
  for (const auto& c : cols) seen.insert(text::ToLower(c.name));
  if (layout) {
    for (const auto& c : layout->Columns) {
      // On a name clash the own column wins: with "jumlah" in `own`, a layout column "Jumlah" is
      // dropped and the default of 0 stays.
      if (!seen.insert(text::ToLower(c.Name)).second) continue;
      cols.push_back({c.Name, LayoutSqlType(c.Type)});
    }
  }
  // IF NOT EXISTS leaves an older table unchanged, so a column added to the lists above reaches
  // only tables that are created afresh.
  std::string sql = "CREATE TABLE IF NOT EXISTS " + database::Quote(table) + " (`id` INT(11) NOT NULL AUTO_INCREMENT";
  for (const auto& c : cols) sql += ", " + database::Quote(c.name) + " " + c.type;
  sql += ", PRIMARY KEY (`id`)) ENGINE=InnoDB DEFAULT CHARSET=utf8";
  return sql;
}

// Every monthly-report template: the 46 forms of the form list.
const std::vector<std::string>& LapbulTemplates() {
  // clang-format off
  static const std::vector<std::string> names = {
      "lbi_2018_00",    "lbi_2018_00_1",  "lbi_2018_00_2",  "lbi_2018_00_3",  "lbi_2018_00_4",  "lbi_2018_00_5",
      "lbi_2018_00_6",  "lbi_2018_00_7",  "lbi_2018_00_8",  "lbi_2018_00_9",  "lbi_2018_00_10", "lbi_2018_00_11",
      "lbi_2018_00_12", "lbi_2018_00_13", "lbi_2018_00_14", "lbi_2018_00_15", "lbi_2018_00_16", "lbi_2018_00_17",
      "lbi_2018_00_18", "lbi_2018_00_19", "lbi_2018_00_20", "lbi_2018_00_21", "lbi_2018_01",    "lbi_2018_01_1",
      "lbi_2018_02",    "lbi_2018_03",    "lbi_2018_04",    "lbi_2018_05",    "lbi_2018_06",    "lbi_2018_06_1",
      "lbi_2018_06_2",  "lbi_2018_07",    "lbi_2018_08",    "lbi_2018_09",    "lbi_2018_09_1",  "lbi_2018_10",
      "lbi_2018_11",    "lbi_2018_12",    "lbi_2018_13",    "lbi_2018_14",    "lbi_2018_14_1",  "lbi_2018_15",
      "lbi_2018_16",    "lbi_2018_17",    "lbi_2018_18",    "lbi_2018_19",
  };
  // clang-format on
  return names;
}

// Picks the column set by table name; the 34 monthly forms in none of the three sets get
// flag_detail alone. The references point to static lists and stay valid after the call. A table
// named in Positions must be in the ledger set, since its insert writes sandi_pos, deskripsi and
// kode_perk.
const std::vector<Col>& OwnColumns(const std::string& table) {
  static const std::set<std::string> ledger = {"lbi_2018_01", "lbi_2018_01_1", "lbi_2018_02",
                                               "lbi_2018_09", "lbi_2018_10",   "lbi_2018_14"};
  static const std::set<std::string> detail = {"lbi_2018_09_1", "lbi_2018_14_1"};
  static const std::set<std::string> attachment = {"lbi_2018_00_13", "lbi_2018_00_19", "lbi_2018_00_20",
                                                   "lbi_2018_00_21"};
  static const std::vector<Col> flag_only = {{"flag_detail", "VARCHAR(3) DEFAULT NULL"}};
  if (ledger.count(table)) return LedgerColumns();
  if (detail.count(table)) return DetailColumns();
  if (attachment.count(table)) return AttachmentColumns();
  return flag_only;
}

// One seeded ledger row. `kode_perk` holds account codes separated by semicolons, as in
// "10301;10302", and is empty for headings such as ASET.
struct Position {
  const char* table;
  const char* sandi_pos;
  const char* deskripsi;
  const char* kode_perk;
};

// Position rows in the demo chart of accounts (demobank.cpp).
const std::vector<Position>& Positions() {
  // clang-format off
  static const std::vector<Position> rows = {
      {"lbi_2018_01", "1000000000", "ASET", ""},
      {"lbi_2018_01", "1100000000", "Kas", "10101"},
      {"lbi_2018_01", "1200000000", "Penempatan pada Bank Lain", "10201;10202"},
      {"lbi_2018_01", "1300000000", "Kredit yang Diberikan", "10301;10302"},
      {"lbi_2018_01", "2000000000", "LIABILITAS", ""},
      {"lbi_2018_01", "2100000000", "Tabungan", "20101"},
      {"lbi_2018_01", "2200000000", "Deposito", "20201"},
      {"lbi_2018_01", "3000000000", "EKUITAS", ""},
      {"lbi_2018_01", "3100000000", "Modal Disetor", "30101"},
      {"lbi_2018_02", "4100000000", "Pendapatan Bunga Kredit", "40101"},
      {"lbi_2018_02", "5100000000", "Beban Bunga Tabungan", "50101"},
      {"lbi_2018_02", "5200000000", "Beban Gaji", "50201"},
  };
  // clang-format on
  return rows;
}

}  // namespace

// Stops at the first failure with the table name in the error for a failed creation; tables made
// up to then remain.
Status CreateTemplates(database::Executor& main) {
  const auto& lapbul = tablemap::LapbulTableDefs();
  for (const auto& table : LapbulTemplates()) {
    auto r = main.Exec(CreateSQL(table, OwnColumns(table), lapbul.Find(table)));
    if (!r) return Fail(fmt::Errorf("demobank: %s: %w", table, r.error()));
  }
  for (const auto& [code, def] : tablemap::SlikTableDefs()) {
    // No own columns are passed, so a SLIK table has exactly `id` and the columns of its layout.
    auto r = main.Exec(CreateSQL(def.Table, {}, &def));
    if (!r) return Fail(fmt::Errorf("demobank: %s: %w", def.Table, r.error()));
  }
  for (const auto& p : Positions()) {
    // Only where the position row is missing, so a second call adds nothing.
    auto count = main.QueryRow(
        "SELECT COUNT(*) FROM " + database::Quote(p.table) + " WHERE sandi_pos = ? AND COALESCE(sandi_kantor, '') = ''",
        p.sandi_pos);
    if (!count) return Fail(fmt::Errorf("demobank: %w", count.error()));
    // COALESCE in the query makes a NULL office count as blank. A row of the same position that
    // carries an office code does not count, so the general row is still added beside it.
    if (*count && (**count)[0].AsInt() > 0) continue;
    // The blank sandi_kantor is what the count above looks for; with another value here each run
    // would add the rows again.
    auto r = main.Exec("INSERT INTO " + database::Quote(p.table) +
                           " (flag_detail, sandi_kantor, sandi_pos, deskripsi, kode_perk) VALUES ('D01', '', ?, ?, ?)",
                       p.sandi_pos, p.deskripsi, p.kode_perk);
    if (!r) return Fail(fmt::Errorf("demobank: %w", r.error()));
  }
  return {};
}

// Matches the layout's type word exactly, in lower case. Any word other than "date" and "string"
// becomes a decimal with two places, so a new text type needs its own branch here. All three
// defaults are NULL, which lets a row be inserted with only some columns filled.
std::string LayoutSqlType(const std::string& word) {
  if (word == "date") return "DATE DEFAULT NULL";
  if (word == "string") return "VARCHAR(150) DEFAULT NULL";
  return "DECIMAL(22,2) DEFAULT NULL";  // number, decimal, decimal2, decimalkoma
}

}  // namespace tarvik::demobank
