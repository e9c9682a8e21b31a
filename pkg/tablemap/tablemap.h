// Regulator text-file layouts: which columns of a report table make up one line
// of the file the regulator accepts, in which order, and with which type word.
//
// Four read-only maps, one per report module (OBOX keeps its layouts in its form
// registry, beside its workers). Each is built on first use and
// never changed afterwards, so any number of threads may read them without a
// lock; a TableDef or ColumnDef reached through them lives as long as the process.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tarvik::tablemap {

// The type words a layout column may carry. Each module's text writer has its own
// formatting rule per word; the layouts use no other words.
inline constexpr std::string_view kTypeString = "string";
inline constexpr std::string_view kTypeNumber = "number";
inline constexpr std::string_view kTypeDecimal = "decimal";
inline constexpr std::string_view kTypeDecimal2 = "decimal2";
inline constexpr std::string_view kTypeDecimalKoma = "decimalkoma";
inline constexpr std::string_view kTypeDate = "date";

// One field of a line, and one column of the report table. JSON keys "name" and
// "type" (the marks stay on the server).
struct ColumnDef {
  // The report table's column, spelled as listed (a few keep capitals, e.g.
  // TI_status); rows are matched to it without regard to letter case.
  std::string Name;
  std::string Type;
  // Part of the row's identity: the grid keys its rows by these columns and the
  // table holds one row per such key. SLIK reads it alone: a later record of the
  // same key leaves these as they are, and an error file's record names its row by them.
  bool Key = false;
  // A change of its value from last month's report marks the debtor changed
  // (SLIK D01, D02); a report of last month without the column counts it empty.
  bool Tracked = false;
  // Holds an amount though its type word is "string" (the regulator's file writes
  // it as text): a bank may keep it as DECIMAL, so it compares by value.
  bool Amount = false;

  // Whether a value of it compares as a number ("1500000.00" equals
  // "1500000"): a number type word, or an Amount.
  bool ComparedByValue() const;
  // The decimals the regulator's file writes for it: 0 for "number" (a whole
  // number), 2 for the decimal words; nullopt for text and dates, an Amount
  // included (written as it stands).
  std::optional<int> FileDecimals() const;

  bool operator==(const ColumnDef&) const = default;
};

// The layout of one report table. JSON keys "table" and "columns".
struct TableDef {
  // Template table name, without a report's table prefix (lbi_2018_06, slik_f01).
  std::string Table;
  // The fields of a line in line order. Empty: the table has no fixed layout and
  // the writer falls back on the table's own columns.
  std::vector<ColumnDef> Columns;

  // The layout column whose Name equals `name` regardless of ASCII letter case,
  // or null when the layout has none.
  const ColumnDef* FindColumn(std::string_view name) const;

  bool operator==(const TableDef&) const = default;
};

void to_json(nlohmann::json& j, const ColumnDef& c);
void from_json(const nlohmann::json& j, ColumnDef& c);
void to_json(nlohmann::json& j, const TableDef& t);
void from_json(const nlohmann::json& j, TableDef& t);

// For each layout column in line order, the index in `row_columns` of the column
// of the same name regardless of letter case (the first such), or nullopt when the
// row lacks it; the writer hands a missing column to its formatter as a missing value.
std::vector<std::optional<std::size_t>> MatchColumns(const TableDef& def, std::span<const std::string> row_columns);

// A read-only map from key to layout. Keys are compared byte for byte, so letter
// case matters ("ltbpr_A0301" is present, "ltbpr_a0301" is not). Iteration visits
// the entries in the order they were listed.
class TableDefMap {
 public:
  using Entry = std::pair<std::string, TableDef>;

  explicit TableDefMap(std::vector<Entry> entries);

  // The layout under `key`, or null when the key is absent.
  const TableDef* Find(std::string_view key) const;
  // The layout under `key` and whether the key is present. An absent key gives
  // an empty TableDef (empty Table, no columns).
  std::pair<const TableDef&, bool> Lookup(std::string_view key) const;

  std::size_t size() const { return entries_.size(); }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
  std::vector<std::size_t> by_key_;  // entry indices sorted by key
};

// Monthly report, keyed by template table name ("lbi_2018_06"); key equals Table.
const TableDefMap& LapbulTableDefs();
// Annual report, keyed by template table name with its capital ("ltbpr_A0301").
const TableDefMap& LtbprTableDefs();
// SLIK, keyed by segment code in capitals ("F01"); Table is "slik_f01". Listed
// in the order of the "slik" backup group (A01 first, which that group leaves out).
const TableDefMap& SlikTableDefs();

// One SLIK segment table of a report.
struct SlikSegment {
  std::string Code;   // "F01"
  std::string Table;  // template table name, "slik_f01"
  // Copied by the "slik" backup group (every segment but the collaterals').
  bool BackedUp = true;
  const TableDef* Layout = nullptr;  // in SlikTableDefs()

  // The Key columns of the layout, in layout order.
  std::vector<std::string> KeyColumns() const;
  // The Tracked columns of the layout, in layout order.
  std::vector<std::string> TrackedColumns() const;
  // Those of them that compare by value (ColumnDef::ComparedByValue).
  std::vector<std::string> TrackedByValue() const;
};

// The nine segments in the order every walk over a report's tables follows (its
// text files, workbook sheets, drops): F01, F02, F06, D01, D02, P01, M01, K01, A01.
const std::vector<SlikSegment>& SlikSegments();
// The segment of a code ("D01", exact) or of a template table ("slik_d01",
// exact); null for any other text.
const SlikSegment* FindSlikSegment(std::string_view code_or_table);
// Single customer view, keyed by file code ("DN", "DK", "DSN", "DSJ").
const TableDefMap& ScvTableDefs();

// The SLIK grid's match: the layout whose Table equals `table`, or whose key
// equals `table` without a leading "slik_", both regardless of letter case.
// Null when none matches.
const TableDef* FindSlikLayoutForTable(std::string_view table);

// The segment code the SLIK text writer pairs with a segment table: the name
// without a leading "slik_", in capitals ("slik_f01" gives "F01").
std::string SlikSegmentCode(std::string_view table);

// The file code the SCV text writer pairs with a table (scv_nasabah "DN",
// scv_kewajiban "DK", scv_simpanan "DSN", scv_simpanan_joint "DSJ"); empty for
// any other name. Exact in letter case.
std::string_view ScvFileCode(std::string_view table);

}  // namespace tarvik::tablemap
