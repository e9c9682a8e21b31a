// Statements about the demo road's figures that a reader can state from the
// core-banking data alone. Each check reads the core tables itself and never
// the program's own intermediate results, so a fault that drops or doubles rows
// shows even when every job ends "done".
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "pkg/database/database.h"
#include "pkg/database/table_names.h"
#include "tests/internal/delivery/http/road_figures.h"

namespace tarvik::road {

// Where the road's bank keeps its data. Statements name every database.
struct Bank {
  database::Executor& db;
  std::string main;       // the core-banking database
  std::string reporting;  // <main>_pelaporan
  std::string snapshot;   // <main>_re, the dated month-end tables
  std::string sys;
  bool first_generation = false;  // daily history tables replaced by dated tables in the snapshot database
  bool core_read_only = false;    // the program may only read the core: Form 05's core write is refused
  bool beyond_cuts = false;       // more candidates than the OBOX forms keep (their ten largest flows)
};

// Each fails the current test with the invariant's name and the offending
// keys or figures.
void CheckLapbul(const Bank& bank);  // LAPBUL 202401_0
void CheckSlik(const Bank& bank);    // SLIK 202401_0
void CheckScv(const Bank& bank);     // SCV 202401_0
void CheckObox(const Bank& bank);    // OBOX 20250131_0

// A route of the composed server read as the administrator: its JSON reply.
using RouteGet = std::function<nlohmann::json(const std::string& path)>;
// Every SLIK F01 grid row (202401_0) of a customer the core holds is named,
// read through the grid route.
void CheckSlikGridNames(const Bank& bank, const RouteGet& get);

// Every regulator file whose header carries a record count carries its true one.
void CheckFileCounts(const Texts& figures);
// Every date field of the LAPBUL files is a calendar day or empty (never 00000000).
void CheckLapbulDates(const Texts& figures);
// A field or cell that writes an impossible date (00000000, 00010101,
// 0000-00-00): a missing date is an empty one.
bool ZeroDate(const std::string& field);
// No regulator file of any module carries an impossible date in any field.
void CheckNoZeroDates(const Texts& figures);

// A dated table of the snapshot database as `alias`, its text columns in one
// binary collation: the snapshot database may keep another collation than the
// core's, and a comparison of the two would fail. The plain table when the
// catalogue lists no column (a holiday's missing table fails as before).
inline std::string Snapshot(const Bank& bank, const std::string& table, const std::string& alias) {
  const std::string name = database::Qualified(bank.snapshot, table);
  auto cols = bank.db.Query(
      "SELECT COLUMN_NAME, CHARACTER_SET_NAME IS NOT NULL FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND "
      "TABLE_NAME = ? ORDER BY ORDINAL_POSITION",
      bank.snapshot, database::TableName(bank.snapshot, table));
  if (!cols || cols->empty()) return name + " " + alias;
  std::string list;
  for (const auto& c : *cols) {
    const std::string col = "s0." + database::Quote(c[0].Text());
    list += (list.empty() ? "" : ", ") +
            (c[1].AsInt() ? "CONVERT(" + col + " USING utf8mb4) COLLATE utf8mb4_bin AS " + database::Quote(c[0].Text())
                          : col);
  }
  return "(SELECT " + list + " FROM " + name + " s0) " + alias;
}

}  // namespace tarvik::road
