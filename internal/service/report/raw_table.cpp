#include "internal/service/report/raw_table.h"

#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service::report {

using nlohmann::json;

namespace {

// The table's spelling of each key, or the refusal naming the first unknown one.
Result<std::vector<std::string>> CheckKeys(const std::vector<LiveColumn>& live, const std::vector<std::string>& keys) {
  std::vector<std::string> out;
  for (const auto& k : keys) {
    auto c = FindColumn(live, k);
    if (!c) return Fail(fmt::Sprintf("kolom tidak dikenal: %s", k), ErrorKind::Invalid);
    out.push_back(*c);
  }
  return out;
}

std::vector<std::string> Keys(const json& obj) {
  std::vector<std::string> out;
  if (obj.is_object())
    for (auto it = obj.begin(); it != obj.end(); ++it) out.push_back(it.key());
  return out;
}

std::string InsertSQL(const TableRef& t, const std::vector<std::string>& cols) {
  if (cols.empty()) return "INSERT INTO " + t.Qualified() + " () VALUES ()";
  std::string names, marks;
  for (size_t i = 0; i < cols.size(); ++i) {
    names += (i ? ", " : "") + database::Quote(cols[i]);
    marks += i ? ", ?" : "?";
  }
  return "INSERT INTO " + t.Qualified() + " (" + names + ") VALUES (" + marks + ")";
}

}  // namespace

Result<std::optional<std::vector<nlohmann::ordered_json>>> RawSelectAll(database::Executor& db, const TableRef& t) {
  std::vector<nlohmann::ordered_json> rows;
  auto st = db.QueryEach("SELECT * FROM " + t.Qualified(), [&](const database::Row& r) {
    rows.push_back(RowJSON(r));
    return true;
  });
  if (!st) return std::unexpected(st.error());
  if (rows.empty()) return std::optional<std::vector<nlohmann::ordered_json>>();
  return std::optional(std::move(rows));
}

Result<uint64_t> RawInsertRow(database::Executor& db, const TableRef& t, const std::vector<LiveColumn>& live,
                              const json& data) {
  auto keys = Keys(data);
  auto cols = CheckKeys(live, keys);
  if (!cols) return std::unexpected(cols.error());
  std::vector<database::Param> args;
  for (const auto& k : keys) args.push_back(JSONParam(data[k]));
  auto r = db.ExecV(InsertSQL(t, *cols), args);
  if (!r) return std::unexpected(r.error());
  return r->last_insert_id;
}

Status RawUpdateWhere(database::Executor& db, const TableRef& t, const std::vector<LiveColumn>& live, const json& set,
                      const json& where, bool empty_where_updates_all) {
  auto set_keys = Keys(set);
  auto where_keys = Keys(where);
  if (set_keys.empty() || (where_keys.empty() && !empty_where_updates_all))
    return Fail("payload update tidak valid", ErrorKind::Invalid);
  auto set_cols = CheckKeys(live, set_keys);
  if (!set_cols) return std::unexpected(set_cols.error());
  auto where_cols = CheckKeys(live, where_keys);
  if (!where_cols) return std::unexpected(where_cols.error());
  std::string sql = "UPDATE " + t.Qualified() + " SET ";
  std::vector<database::Param> args;
  for (size_t i = 0; i < set_cols->size(); ++i) {
    sql += (i ? ", " : "") + database::Quote((*set_cols)[i]) + " = ?";
    args.push_back(JSONParam(set[set_keys[i]]));
  }
  for (size_t i = 0; i < where_cols->size(); ++i) {
    const json& v = where[where_keys[i]];
    std::string c = database::Quote((*where_cols)[i]);
    sql += i ? " AND " : " WHERE ";
    if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) {
      sql += "(" + c + " IS NULL OR " + c + " = '')";
    } else {
      sql += c + " = ?";
      args.push_back(JSONParam(v));
    }
  }
  if (auto r = db.ExecV(sql, args); !r) return std::unexpected(r.error());
  return {};
}

Status RawUpdateRow(database::Executor& db, const TableRef& t, const std::vector<LiveColumn>& live, const json& id,
                    const json& data) {
  std::vector<std::string> keys;
  for (const auto& k : Keys(data))
    if (text::ToLower(k) != "id") keys.push_back(k);
  auto cols = CheckKeys(live, keys);
  if (!cols) return std::unexpected(cols.error());
  if (cols->empty()) return Fail("tidak ada kolom yang diperbarui");
  std::string sql = "UPDATE " + t.Qualified() + " SET ";
  std::vector<database::Param> args;
  for (size_t i = 0; i < cols->size(); ++i) {
    sql += (i ? ", " : "") + database::Quote((*cols)[i]) + " = ?";
    args.push_back(JSONParam(data[keys[i]]));
  }
  args.push_back(JSONParam(id));
  if (auto r = db.ExecV(sql + " WHERE `id` = ?", args); !r) return std::unexpected(r.error());
  return {};
}

Status RawDeleteRow(database::Executor& db, const TableRef& t, const json& id) {
  if (auto r = db.ExecV("DELETE FROM " + t.Qualified() + " WHERE `id` = ?", {JSONParam(id)}); !r)
    return std::unexpected(r.error());
  return {};
}

Status RawTruncate(database::Executor& db, const TableRef& t) {
  if (auto r = db.Exec("TRUNCATE TABLE " + t.Qualified()); !r) return std::unexpected(r.error());
  return {};
}

Result<int64_t> RawBulkInsert(database::DB& db, const TableRef& t, const std::vector<LiveColumn>& live,
                              const json& rows) {
  if (!rows.is_array() || rows.empty()) return int64_t{0};
  if (Keys(rows.front()).empty()) return Fail("baris pertama tidak memiliki kolom");
  // The statement takes the first row's known columns; a row with an unknown key
  // is a failed row (as an unknown header with a value is in a workbook import),
  // never a row stored without its value.
  std::vector<std::string> keys, cols;
  for (const auto& k : Keys(rows.front()))
    if (auto c = FindColumn(live, k)) {
      keys.push_back(k);
      cols.push_back(*c);
    }
  auto tx = db.Begin();
  if (!tx) return std::unexpected(tx.error());
  std::string sql = InsertSQL(t, cols);
  int64_t failed = 0;
  std::optional<Error> first;
  for (const auto& row : rows) {
    std::optional<std::string> unknown;
    for (const auto& k : Keys(row))
      if (!FindColumn(live, k)) {
        unknown = k;
        break;
      }
    if (unknown) {
      ++failed;
      if (!first) first = Error(fmt::Sprintf("kolom tidak dikenal: %s", *unknown), ErrorKind::Invalid);
      continue;
    }
    std::vector<database::Param> args;
    for (const auto& k : keys) {
      auto it = row.is_object() ? row.find(k) : row.end();
      args.push_back(row.is_object() && it != row.end() ? JSONParam(*it) : database::Param(nullptr));
    }
    if (auto r = (*tx)->ExecV(sql, args); !r) {
      ++failed;
      if (!first) first = r.error();
    }
  }
  if (failed > 0) {
    (void)(*tx)->Rollback();
    return Fail(fmt::Sprintf("%d dari %d baris gagal disimpan: %s", failed, static_cast<int64_t>(rows.size()),
                             first->Message()));
  }
  if (auto st = (*tx)->Commit(); !st) return std::unexpected(st.error());
  return static_cast<int64_t>(rows.size());
}

}  // namespace tarvik::service::report
