#include "internal/repository/mysql/raw_query_repository.h"

#include <cctype>
#include <memory>

#include "pkg/text/text.h"

namespace tarvik::repository {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

bool IsQueryStatement(std::string_view sql) {
  std::string u = text::ToUpper(Trim(sql));
  for (std::string_view w : {"SELECT", "SHOW", "DESC", "EXPLAIN"})
    if (u.starts_with(w)) return true;
  return false;
}

Result<RawQueryResult> RawQueryRepository::ExecuteQuery(const database::Handle& db, std::string_view sql) const {
  if (!db) return Fail("koneksi database belum aktif");
  RawQueryResult out;
  if (!IsQueryStatement(sql)) {
    auto r = db->ExecV(sql, {});
    if (!r) return Fail(r.error());
    out.update_count = r->affected;
    return out;
  }
  out.is_query = true;
  auto conn = db->Acquire();
  if (!conn) return Fail(conn.error());
  if (auto r = (*conn)->Exec("START TRANSACTION READ ONLY"); !r) return Fail(r.error());
  // Rolled back whatever happens: a function with side effects changes nothing.
  database::Tx tx(std::move(*conn));
  // The time limit holds on MariaDB; MySQL has no per-statement form of it,
  // and there the read runs unlimited rather than not at all.
  std::string limited =
      database::OnMariaDBSetting("max_statement_time=" + std::to_string(limits_.statement_time.count())) +
      std::string(sql);
  Status st = tx.QueryEachV(limited, {}, [&](const database::Row& row) {
    if (out.rows.size() >= limits_.max_rows) {
      out.truncated = true;
      return false;
    }
    out.rows.push_back(row);
    return true;
  });
  if (!st) return Fail(st.error());
  // A failed rollback marks the connection broken; the rows stand
  (void)tx.Rollback();
  return out;
}

}  // namespace tarvik::repository
