/*
 * Builds and runs statements for a table whose columns are known only at run time. Request keys
 * are exchanged for the table's own column names, which are quoted into the SQL, while values
 * travel as parameters. The single-row calls stop at the first bad key or value; the bulk insert
 * reads its rows twice, first to settle the column list and then to write them in a transaction.
 * ReadBulkBody and BulkBody::Rows supply such a repeatable reader from a request's text.
 */
#include "internal/service/report/raw_table.h"

#include <set>

#include "internal/service/report/chunked_insert.h"
#include "internal/service/report/column_value.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"
#include "pkg/utils/json_list.h"

namespace tarvik::service::report {

using nlohmann::json;

namespace {

// The table's spelling of each key, or the refusal naming the first unknown one.
Result<std::vector<std::string>> CheckKeys(const std::vector<LiveColumn>& live, const std::vector<std::string>& keys) {
  // Keeps the order and number of the keys, so out[i] is the column of keys[i]. The statement
  // builders rely on that to pair names with values.
  std::vector<std::string> out;
  for (const auto& k : keys) {
    auto c = FindColumn(live, k);
    if (!c) return Fail(fmt::Sprintf("kolom tidak dikenal: %s", k), ErrorKind::Invalid);
    out.push_back(*c);
  }
  return out;
}

// Anything but an object gives no keys, so an array, a text or null is treated like {}.
std::vector<std::string> Keys(const json& obj) {
  std::vector<std::string> out;
  if (obj.is_object())
    for (auto it = obj.begin(); it != obj.end(); ++it) out.push_back(it.key());
  return out;
}

std::string InsertSQL(const TableRef& t, const std::vector<std::string>& cols) {
  if (cols.empty()) return "INSERT INTO " + t.Qualified() + " () VALUES ()";
  std::string names;
  for (size_t i = 0; i < cols.size(); ++i) names += (i ? ", " : "") + database::Quote(cols[i]);
  return "INSERT INTO " + t.Qualified() + " (" + names + ") VALUES (" + database::Placeholders(cols.size()) + ")";
}

}  // namespace

namespace {

// Shared by the head and the full read, so both see the same columns in the same order.
std::string SelectSQL(const TableRef& t, bool by_id) {
  return "SELECT * FROM " + t.Qualified() + (by_id ? " ORDER BY `id`" : "");
}

}  // namespace

Result<RawSelectHead> ReadRawSelectHead(database::Executor& db, const TableRef& t, bool by_id) {
  // One row is enough to learn the column names and whether the table holds anything.
  auto rows = db.Query(SelectSQL(t, by_id) + " LIMIT 1");
  if (!rows) return std::unexpected(rows.error());
  return RawSelectHead{rows->ColumnNames(), !rows->empty()};
}

Status RawSelectEach(database::Executor& db, const TableRef& t, bool by_id,
                     const std::function<bool(const nlohmann::ordered_json&)>& each) {
  return db.QueryEach(SelectSQL(t, by_id), [&](const database::Row& r) { return each(RowJSON(r)); });
}

Result<uint64_t> RawInsertRow(database::Executor& db, const TableRef& t, const std::vector<LiveColumn>& live,
                              const json& data) {
  auto keys = Keys(data);
  // A row sent under another key than the route reads arrives empty: it is
  // refused rather than stored as a row of defaults.
  if (keys.empty()) return Fail("tidak ada kolom yang ditambahkan", ErrorKind::Invalid);
  auto cols = CheckKeys(live, keys);
  if (!cols) return std::unexpected(cols.error());
  if (auto st = CheckColumnValues(live, data); !st) return std::unexpected(st.error());
  std::vector<database::Param> args;
  // The value is looked up under the request's spelling, while the SQL uses cols; both lists run
  // in the same order, so each value meets its own placeholder.
  for (const auto& k : keys) args.push_back(ColumnParam(live, k, data[k]));
  auto r = db.ExecV(InsertSQL(t, *cols), args);
  if (!r) return std::unexpected(r.error());
  return r->last_insert_id;
}

Status RawUpdateWhere(database::Executor& db, const TableRef& t, const std::vector<LiveColumn>& live, const json& set,
                      const json& where, bool allow_all) {
  auto set_keys = Keys(set);
  auto where_keys = Keys(where);
  if (set_keys.empty() || (where_keys.empty() && !allow_all))
    return Fail("payload update tidak valid", ErrorKind::Invalid);
  if (auto st = CheckColumnValues(live, set); !st) return st;
  auto set_cols = CheckKeys(live, set_keys);
  if (!set_cols) return std::unexpected(set_cols.error());
  auto where_cols = CheckKeys(live, where_keys);
  if (!where_cols) return std::unexpected(where_cols.error());
  std::string sql = "UPDATE " + t.Qualified() + " SET ";
  // Filled in the order of the placeholders, SET first and WHERE after. Set {"a":1} with where
  // {"b":"x","c":null} gives SET a = ? WHERE b = ? AND (c IS NULL OR c = ''), with the parameters
  // 1 and "x".
  std::vector<database::Param> args;
  for (size_t i = 0; i < set_cols->size(); ++i) {
    sql += (i ? ", " : "") + database::Quote((*set_cols)[i]) + " = ?";
    args.push_back(ColumnParam(live, set_keys[i], set[set_keys[i]]));
  }
  for (size_t i = 0; i < where_cols->size(); ++i) {
    const json& v = where[where_keys[i]];
    std::string c = database::Quote((*where_cols)[i]);
    sql += i ? " AND " : " WHERE ";
    // In SQL `c = NULL` is never true, so a null needs IS NULL. This condition has no placeholder,
    // and therefore nothing is added to args.
    if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) {
      sql += "(" + c + " IS NULL OR " + c + " = '')";
    } else {
      sql += c + " = ?";
      args.push_back(ColumnParam(live, where_keys[i], v));
    }
  }
  if (auto r = db.ExecV(sql, args); !r) return std::unexpected(r.error());
  return {};
}

Status RawUpdateRow(database::Executor& db, const TableRef& t, const std::vector<LiveColumn>& live, const json& id,
                    const json& data) {
  // Trimmed only for this test: a text of blanks counts as missing, but any other id is bound as
  // it came.
  if (id.is_null() || (id.is_string() && text::Trim(id.get_ref<const std::string&>()).empty()))
    return Fail("id baris wajib diisi", ErrorKind::Invalid);
  std::vector<std::string> keys;
  // A row sent back whole carries its own id; leaving it out keeps the SET list from changing the
  // row's key.
  for (const auto& k : Keys(data))
    if (text::ToLower(k) != "id") keys.push_back(k);
  auto cols = CheckKeys(live, keys);
  if (!cols) return std::unexpected(cols.error());
  // Tested after the id is dropped, so data holding only an id is refused here, before a SET
  // without columns could be built.
  if (cols->empty()) return Fail("tidak ada kolom yang diperbarui", ErrorKind::Invalid);
  if (auto st = CheckColumnValues(live, data); !st) return st;
  std::string sql = "UPDATE " + t.Qualified() + " SET ";
  std::vector<database::Param> args;
  for (size_t i = 0; i < cols->size(); ++i) {
    sql += (i ? ", " : "") + database::Quote((*cols)[i]) + " = ?";
    args.push_back(ColumnParam(live, keys[i], data[keys[i]]));
  }
  // Last, because the id's placeholder stands after all those of SET.
  args.push_back(JSONParam(id));
  // The number of rows touched is not looked at: an id that no row has still gives success.
  if (auto r = db.ExecV(sql + " WHERE `id` = ?", args); !r) return std::unexpected(r.error());
  return {};
}

Status RawDeleteRow(database::Executor& db, const TableRef& t, const json& id) {
  if (auto r = db.ExecV("DELETE FROM " + t.Qualified() + " WHERE `id` = ?", {JSONParam(id)}); !r)
    return std::unexpected(r.error());
  return {};
}

Status RawDeleteAll(database::Executor& db, const TableRef& t) {
  if (auto r = db.Exec("DELETE FROM " + t.Qualified()); !r) return std::unexpected(r.error());
  return {};
}

Result<int64_t> RawBulkInsert(database::DB& db, const TableRef& t, const std::vector<LiveColumn>& live,
                              const RowReader& each_row) {
  // First pass: the statement takes the known columns of every row (a key that
  // first shows in a later row is kept); a row without a key writes NULL there.
  // A row with an unknown key is a failed row (as an unknown header with a value
  // is in a workbook import), never a row stored without its value.
  std::vector<std::string> cols;
  std::set<std::string> seen;  // by the table's spelling
  int64_t total = 0;
  bool first_empty = false;
  auto scanned = each_row([&](const json& row) {
    // Only the first row ends the scan for having no keys, and a first row that is not an object
    // counts as such. A later {} is stored with null in every listed column.
    if (total++ == 0 && Keys(row).empty()) {
      first_empty = true;
      return false;
    }
    // Columns are listed in order of first appearance. With table columns A and B, the rows
    // {"a":1} and {"b":2,"A":3} give A, B, and the first row gets null for B. Unknown keys are
    // passed over here and refused in the second pass.
    for (const auto& k : Keys(row))
      if (auto c = FindColumn(live, k); c && seen.insert(*c).second) cols.push_back(*c);
    return true;
  });
  if (!scanned) return std::unexpected(scanned.error());
  if (first_empty) return Fail("baris pertama tidak memiliki kolom");
  // Without rows no transaction is opened.
  if (total == 0) return int64_t{0};

  auto tx = db.Begin();
  if (!tx) return std::unexpected(tx.error());
  ChunkedInsert out(**tx, t);
  // The callback can only answer go on or stop, so the reason for a stop is kept here. A failed
  // Add ends the pass; a refused row does not.
  Status lost;
  auto written = each_row([&](const json& row) {
    // Refusing returns true so that the pass goes on and the final message can count all the bad
    // rows, not just the first.
    if (!row.is_object()) {
      out.Refuse(Error("baris bukan objek JSON", ErrorKind::Invalid), 0);
      return true;
    }
    for (const auto& k : Keys(row))
      if (!FindColumn(live, k)) {
        out.Refuse(Error(fmt::Sprintf("kolom tidak dikenal: %s", k), ErrorKind::Invalid), 0);
        return true;
      }
    if (auto st = CheckColumnValues(live, row); !st) {
      out.Refuse(st.error(), 0);
      return true;
    }
    std::vector<database::Param> args;
    // Every row gives exactly one parameter for each entry of cols, in that order, whatever keys
    // it has itself.
    args.reserve(cols.size());
    for (const auto& c : cols) {
      // The row may spell the column otherwise than the row that named it first.
      const json* v = nullptr;
      for (auto it = row.begin(); it != row.end() && !v; ++it)
        if (text::EqualFold(it.key(), c)) v = &it.value();
      args.push_back(v ? ColumnParam(live, c, *v) : database::Param(nullptr));
    }
    lost = out.Add(cols, std::move(args), 0);
    return static_cast<bool>(lost);
  });
  if (!written) return std::unexpected(written.error());
  // Stopping early need not make the reader fail (the in-memory one below returns success), so
  // this is tested apart from `written`.
  if (!lost) return std::unexpected(lost.error());
  if (auto st = out.Flush(); !st) return std::unexpected(st.error());
  if (out.failed() > 0) {
    // The failure is answered below; a failed rollback closes the connection, which undoes the rows too.
    (void)(*tx)->Rollback();
    // With 3 bad rows among 10 the text starts "3 dari 10 baris gagal disimpan", and the kind of
    // the first failure is passed on.
    return Fail(fmt::Sprintf("%d dari %d baris gagal disimpan: %s", out.failed(), total, out.first()->Message()),
                out.first()->Kind());
  }
  if (auto st = (*tx)->Commit(); !st) return std::unexpected(st.error());
  // Any failed row has returned above, so the rows counted in the first pass are the rows stored.
  return total;
}

namespace {

// Used both for the scan and for reading the items, so Rows() picks its member by the rule
// ReadBulkBody measured it with.
utils::ListKey RowsKey(bool any_case) {
  if (any_case) return [](std::string_view k) { return text::EqualFold(k, "rows"); };
  return [](std::string_view k) { return k == "rows"; };
}

}  // namespace

Result<BulkBody> ReadBulkBody(std::string_view text, bool any_case) {
  auto scan = utils::ScanListedBody(text, RowsKey(any_case));
  if (!scan) return std::unexpected(scan.error());
  BulkBody out;
  out.head = std::move(scan->head);
  out.rows_present = scan->has_list;
  out.rows_array = scan->list_is_array;
  out.rows = scan->items;
  out.all_objects = scan->all_objects;
  // Only a view is kept, with the flag beside it, because Rows() goes through the text again.
  out.text = text;
  out.any_case = any_case;
  return out;
}

RowReader BulkBody::Rows() const {
  // Captures copies of the view and the flag, not the BulkBody, so the reader may outlive the
  // struct but not the text. Each call starts from the beginning, which the two passes of
  // RawBulkInsert need.
  return [text = text, any_case = any_case](const std::function<bool(const json&)>& each) {
    return utils::EachListItem(text, RowsKey(any_case), each);
  };
}

Result<int64_t> RawBulkInsert(database::DB& db, const TableRef& t, const std::vector<LiveColumn>& live,
                              const json& rows) {
  // Anything but an array counts as no rows: the answer is 0, not an error.
  if (!rows.is_array() || rows.empty()) return int64_t{0};
  // A stop asked for by `each` still returns success; the caller knows from its own variables why
  // it stopped.
  return RawBulkInsert(db, t, live, [&](const std::function<bool(const json&)>& each) -> Status {
    for (const auto& r : rows)
      if (!each(r)) break;
    return {};
  });
}

}  // namespace tarvik::service::report
