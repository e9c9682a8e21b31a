/*
 * Builds and runs the SQL of a bulk update by key. Prepare makes the work table, then each Apply
 * numbers its rows in `urut`, sends them through InsertBatched, updates the target by a join and
 * empties the table for the next call; Drop removes it at the end. The object holds only names, so
 * what lasts between calls is the work table itself.
 */
#include "internal/service/slik/keyed_update.h"

#include <algorithm>

namespace tarvik::service::slik {
namespace {

// Rows per insert: within the server's placeholder limit and far below its packet.
constexpr size_t kMaxPlaceholders = 65535, kMaxRows = 5000;

std::string List(const std::vector<std::string>& cols, const std::string& alias) {
  std::string out;
  for (const auto& c : cols) out += (out.empty() ? "" : ", ") + alias + database::Quote(c);
  return out;
}

// "a.`k1` = b.`k1` AND …"
std::string Same(const std::vector<std::string>& cols, const char* a, const char* b) {
  std::string out;
  for (const auto& c : cols) {
    const std::string q = database::Quote(c);
    out += (out.empty() ? "" : " AND ") + std::string(a) + "." + q + " = " + b + "." + q;
  }
  return out;
}

}  // namespace

Status InsertBatched(database::Executor& db, const std::string& head,
                     const std::vector<std::vector<database::Param>>& rows) {
  if (rows.empty()) return {};
  // The first row's width sets the batch size for all, so rows must be equally wide. With 6
  // values, 65535 / 6 = 10922 is capped at 5000 rows; with 20 it gives 3276. The inner max avoids
  // a division by zero, the outer one a step of 0 that would never end the loop.
  const size_t per = std::max<size_t>(1, std::min(kMaxRows, kMaxPlaceholders / std::max<size_t>(1, rows[0].size())));
  for (size_t at = 0; at < rows.size(); at += per) {
    const std::vector<std::vector<database::Param>> batch(rows.begin() + at,
                                                          rows.begin() + std::min(rows.size(), at + per));
    if (auto r = db.InsertRows(head, batch); !r) return Fail(r.error());
  }
  return {};
}

// Keys and columns each need at least one name: an empty list leaves broken SQL in Prepare or
// Apply.
KeyedUpdate::KeyedUpdate(std::string target, std::string work, std::vector<std::string> keys,
                         std::vector<std::string> columns)
    : target_(std::move(target)), work_(std::move(work)), keys_(std::move(keys)), columns_(std::move(columns)) {}

Status KeyedUpdate::Prepare(database::Executor& db) const {
  if (auto r = db.Exec("DROP TABLE IF EXISTS " + work_); !r) return Fail(r.error());
  std::vector<std::string> all = keys_;
  all.insert(all.end(), columns_.begin(), columns_.end());
  // The target's columns read through an outer join that matches nothing keep
  // their types and collations but take NULL, as a bound NULL would.
  auto r = db.Exec("CREATE TABLE " + work_ + " (`urut` INT NOT NULL, KEY (" + List(keys_, "") + ")) SELECT " +
                   List(all, "x.") + " FROM (SELECT 1 AS `o`) o LEFT JOIN " + target_ + " x ON 1 = 0 LIMIT 0");
  if (!r) return Fail(r.error());
  return {};
}

Status KeyedUpdate::Apply(database::Executor& db, const std::vector<std::vector<database::Param>>& rows) const {
  if (rows.empty()) return {};
  const std::string head =
      "INSERT INTO " + work_ + " (`urut`, " + List(keys_, "") + ", " + List(columns_, "") + ") VALUES ";
  std::vector<std::vector<database::Param>> numbered;
  numbered.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    numbered.push_back({database::Param(static_cast<int64_t>(i))});
    numbered.back().insert(numbered.back().end(), rows[i].begin(), rows[i].end());
  }
  if (auto st = InsertBatched(db, head, numbered); !st) return st;
  std::string set;
  for (const auto& c : columns_) {
    const std::string q = database::Quote(c);
    set += (set.empty() ? "t." : ", t.") + q + " = w." + q;
  }
  // Rows with keys 7, 8, 7 get `urut` 0, 1, 2: row 0 has a later twin and is passed over, so key 7
  // takes row 2's values.
  auto up = db.Exec("UPDATE " + target_ + " t JOIN " + work_ + " w ON " + Same(keys_, "t", "w") + " SET " + set +
                    " WHERE NOT EXISTS (SELECT 1 FROM " + work_ + " l WHERE " + Same(keys_, "l", "w") +
                    " AND l.`urut` > w.`urut`)");
  if (!up) return Fail(up.error());
  // DELETE keeps an open transaction open, where TRUNCATE would commit it in MySQL. Rows left here
  // would compete with the next call's, numbered from 0 again.
  if (auto clear = db.Exec("DELETE FROM " + work_); !clear) return Fail(clear.error());
  return {};
}

// Dropping a table commits an open transaction too, so this belongs outside one.
Status KeyedUpdate::Drop(database::Executor& db) const {
  if (auto r = db.Exec("DROP TABLE IF EXISTS " + work_); !r) return Fail(r.error());
  return {};
}

}  // namespace tarvik::service::slik
