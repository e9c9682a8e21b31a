// The two checks the road's invariants are written in: a statement that selects
// the offending rows, and two statements whose keyed figures must agree. Both
// fail the current test with the invariant's name and the rows at fault.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "pkg/database/database.h"
#include "pkg/database/table_names.h"
#include "tests/internal/delivery/http/road_invariants.h"

namespace tarvik::road {

// A statement, or a fragment of one, with the values bound into it in text
// order, so that fragments compose without losing track of their placeholders.
struct Sql {
  std::string text;
  std::vector<database::Param> args;
};

inline Sql operator+(Sql a, const Sql& b) {
  a.text += b.text;
  a.args.insert(a.args.end(), b.args.begin(), b.args.end());
  return a;
}
inline Sql operator+(Sql a, const std::string& b) { return std::move(a) + Sql{b, {}}; }
inline Sql operator+(const std::string& a, Sql b) { return Sql{a, {}} + b; }

// An amount in one text form on both sides of a comparison.
inline std::string Money(const std::string& expr) { return "CAST(" + expr + " AS DECIMAL(20,2))"; }
inline Sql Money(const Sql& expr) { return "CAST(" + expr + " AS DECIMAL(20,2))"; }

// Several columns as one key text (NULL reads as empty).
inline std::string Key(const std::vector<std::string>& exprs) {
  std::string s = "CONCAT(";
  for (size_t i = 0; i < exprs.size(); ++i) s += (i ? ", '|', " : "") + std::string("COALESCE(") + exprs[i] + ", '')";
  return s + ")";
}

// Fails with `invariant` and every row the statement returns (at most 30 shown).
inline void ExpectNoRows(const Bank& bank, const std::string& invariant, const Sql& offenders) {
  auto rows = bank.db.QueryV(offenders.text, offenders.args);
  if (!rows) {
    ADD_FAILURE() << invariant << ": " << rows.error().Message() << "\n" << offenders.text;
    return;
  }
  if (rows->empty()) return;
  std::ostringstream out;
  const auto& names = rows->ColumnNames();
  size_t shown = 0;
  for (const auto& row : *rows) {
    if (++shown > 30) break;
    out << "\n ";
    for (size_t i = 0; i < row.size(); ++i) out << " " << names[i] << "=" << (row[i].IsNull() ? "NULL" : row[i].Text());
  }
  ADD_FAILURE() << invariant << ": " << rows->size() << " offending row(s)" << out.str();
}

// `expected` (read from the core) and `actual` (the report table) each select
// `k`, a key, and `v`, its figure or NULL: both must hold each key once, the
// same keys, with the same figures. With `filled` the core must imply at least
// one row, so that an empty source cannot pass for agreement.
inline void ExpectSameRows(const Bank& bank, const std::string& invariant, const Sql& expected, const Sql& actual,
                           bool filled = true) {
  // Keys and figures compared as utf8mb4 text: the core may keep latin1.
  auto side = [](const Sql& q) {
    return "SELECT COALESCE(CONVERT(x.k USING utf8mb4), '') COLLATE utf8mb4_bin AS k, CONVERT(x.v USING utf8mb4) "
           "COLLATE utf8mb4_bin AS v FROM (" +
           q + ") x";
  };
  // Both sides grouped by key in one pass, so a bank of thousands of rows is
  // compared in a sort rather than a search of one side per row of the other.
  Sql sql = "WITH e AS (" + side(expected) + "), a AS (" + side(actual) +
            ") SELECT CASE WHEN g.na = 0 THEN 'missing' WHEN g.ne = 0 THEN 'unexpected' WHEN g.na > 1 THEN "
            "'repeated' WHEN g.ne > 1 THEN 'repeated in the core' ELSE 'figure' END AS fault, g.k, IF(g.ne > 1, "
            "g.ne, g.ev) AS expected, IF(g.na > 1, g.na, g.av) AS actual FROM (SELECT u.k, SUM(u.s = 1) AS ne, "
            "SUM(u.s = 2) AS na, MAX(IF(u.s = 1, u.v, NULL)) AS ev, MAX(IF(u.s = 2, u.v, NULL)) AS av FROM (SELECT "
            "e.k, e.v, 1 AS s FROM e UNION ALL SELECT a.k, a.v, 2 FROM a) u GROUP BY u.k) g WHERE g.ne <> 1 OR g.na "
            "<> 1 OR NOT (g.ev <=> g.av)";
  if (filled)
    sql = sql + " UNION ALL SELECT 'nothing expected', NULL, NULL, NULL FROM DUAL WHERE NOT EXISTS (SELECT 1 FROM e)";
  ExpectNoRows(bank, invariant, sql);
}

// Whether `schema` holds `table` (a dated table of the first generation may be missing).
inline bool TableExists(const Bank& bank, const std::string& schema, const std::string& table) {
  auto n = bank.db.QueryRow("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
                            schema, database::TableName(schema, table));
  return n && *n && (**n)[0].AsInt() > 0;
}

}  // namespace tarvik::road
