/*
 * Makes the rows of a new month end out of those of an earlier one, inside the database server.
 * For each table the column list is read from the schema, and a single INSERT … SELECT copies the
 * rows, replacing the date and scaling the amounts named in Movements. Accounts that already have
 * a row on the new date are left alone, which makes the step repeatable.
 */
#include "tools/demobank/month_end.h"

#include <map>
#include <vector>

#include "pkg/errors/format.h"

namespace tarvik::demobank {
namespace {

using database::Executor;
using database::Param;

// How a month moves each amount; columns not named keep their value.
const std::map<std::string, std::map<std::string, std::string>>& Movements() {
  // The values are SQL expressions over h, the alias Carry gives the source row. A balance of
  // 1,000,000 becomes 980,000 for a loan and 1,010,000 for savings. A table with an empty map is
  // still copied, just unchanged.
  static const std::map<std::string, std::map<std::string, std::string>> m = {
      {"kredit_history", {{"baki_debet", "ROUND(h.baki_debet * 0.98)"}, {"saldo_bank", "ROUND(h.saldo_bank * 0.98)"}}},
      {"tabung_history", {{"saldo_akhir", "ROUND(h.saldo_akhir * 1.01, 2)"}}},
      {"deposito_history", {}},
  };
  return m;
}

// A missing table gives an empty list rather than an error, and Carry relies on that to pass over
// it. Auto-increment columns are left out so that the copies get new ids instead of clashing with
// their source rows.
Result<std::vector<std::string>> Columns(Executor& db, const std::string& schema, const std::string& table) {
  auto rows = db.Query(
      "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND EXTRA NOT LIKE "
      "'%auto_increment%' ORDER BY ORDINAL_POSITION",
      schema, table);
  if (!rows) return Fail(fmt::Errorf("demobank: kolom %s: %w", table, rows.error()));
  std::vector<std::string> out;
  for (const auto& r : *rows) out.push_back(r[0].Text());
  return out;
}

// Copies the rows of `from` whose key has no row on `to`.
Status Carry(Executor& db, const std::string& schema, const std::string& table, const std::string& key,
             const std::string& date, const std::map<std::string, std::string>& moved, const std::string& from,
             const std::string& to) {
  auto cols = Columns(db, schema, table);
  if (!cols) return Fail(cols.error());
  if (cols->empty()) return {};
  std::string names, values;
  for (const auto& c : *cols) {
    names += (names.empty() ? "" : ", ") + database::Quote(c);
    auto m = moved.find(c);
    std::string v = c == date ? std::string("?") : m != moved.end() ? m->second : "h." + database::Quote(c);
    values += (values.empty() ? "" : ", ") + v;
  }
  const std::string t = database::Qualified(schema, table);
  // The parameters follow the placeholders in the text: the new date in the select list, the old
  // date in the filter, the new date again in the NOT EXISTS test.
  auto r =
      db.Exec("INSERT INTO " + t + " (" + names + ") SELECT " + values + " FROM " + t + " h WHERE h." +
                  database::Quote(date) + " = ? AND NOT EXISTS (SELECT 1 FROM " + t + " x WHERE x." +
                  database::Quote(key) + " = h." + database::Quote(key) + " AND x." + database::Quote(date) + " = ?)",
              to, from, to);
  if (!r) return Fail(fmt::Errorf("demobank: %s %s: %w", table, to, r.error()));
  return {};
}

}  // namespace

Status CarryMonthEnd(Executor& main, const std::string& from, const std::string& to) {
  auto current = main.QueryRow("SELECT DATABASE()");
  // Without a default database DATABASE() is NULL, and neither the schema lookup nor the _ckpn
  // name could be formed.
  if (!current || !*current || (**current)[0].IsNull()) return Fail("demobank: koneksi tanpa database utama");
  const std::string schema = (**current)[0].Text();
  for (const auto& [table, moved] : Movements()) {
    if (auto st = Carry(main, schema, table, "no_rekening", "tanggal", moved, from, to); !st) return st;
  }
  return Carry(main, schema + "_ckpn", "ckpn_detail", "no_rekening", "tanggal_periode", {}, from, to);
}

}  // namespace tarvik::demobank
