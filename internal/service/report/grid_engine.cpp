#include "internal/service/report/grid_engine.h"

#include <algorithm>

#include "internal/service/report/column_value.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"
#include "pkg/utils/grid_filter.h"
#include "pkg/utils/value.h"

namespace tarvik::service::report {

using nlohmann::json;
using nlohmann::ordered_json;

void to_json(ordered_json& j, const ColumnDescriptor& c) {
  j = ordered_json{{"name", c.name}, {"key", c.name}, {"type", c.type}, {"label", c.label}};
}

std::string DefaultLabel(std::string_view column) {
  std::string out(column);
  for (char& ch : out) ch = ch == '_' ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return out;
}

std::optional<std::vector<ColumnDescriptor>> DescribeColumns(const ColumnPlan& plan) {
  if (plan.fixed) return plan.fixed;
  std::vector<ColumnDescriptor> out;
  auto label = [&](const std::string& name) {
    auto it = plan.labels.find(text::ToLower(name));
    return it != plan.labels.end() ? it->second : DefaultLabel(name);
  };
  if (plan.layout && !plan.layout->Columns.empty()) {
    out.push_back({"id", "number", "ID"});
    for (const auto& c : plan.layout->Columns) {
      out.push_back({c.Name, c.Type, label(c.Name)});
      for (const auto& [after, d] : plan.insert_after)
        if (text::ToLower(c.Name) == after) out.push_back(d);
    }
  } else {
    for (const auto& n : plan.fallback) out.push_back({n, "string", DefaultLabel(n)});
  }
  if (plan.live) {
    bool has = std::any_of(out.begin(), out.end(), [](const auto& d) { return text::ToLower(d.name) == "selisih"; });
    if (!has && ColumnType(*plan.live, "selisih")) out.push_back({"selisih", "decimal", "SELISIH"});
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::string NameJoinSource(const TableRef& t, const NameJoin& j, std::string* select) {
  std::string cust = database::Qualified(j.main_schema, "nasabah");
  std::string acct = database::Qualified(j.main_schema, j.account_table);
  std::string n2_on = "n2.`no_cif_slik` = t.`nomor_cif`";
  std::string n3_on = "n3.`nasabah_id` = a.`nasabah_id`";
  std::string name;
  if (j.first_found) {
    n2_on = "n1.`nasabah_id` IS NULL AND " + n2_on;
    n3_on = "n1.`nasabah_id` IS NULL AND n2.`nasabah_id` IS NULL AND " + n3_on;
    name =
        "CASE WHEN n1.`nasabah_id` IS NOT NULL THEN COALESCE(NULLIF(n1.`nama_nasabah`, ''), '-') "
        "WHEN n2.`nasabah_id` IS NOT NULL THEN COALESCE(NULLIF(n2.`nama_nasabah`, ''), '-') "
        "ELSE COALESCE(NULLIF(n3.`nama_nasabah`, ''), '-') END";
  } else {
    name =
        "COALESCE(NULLIF(n1.`nama_nasabah`, ''), NULLIF(n2.`nama_nasabah`, ''), NULLIF(n3.`nama_nasabah`, ''), "
        "'-')";
  }
  if (select) *select = "t.*, " + name + " AS " + database::Quote(j.column);
  return t.Qualified() + " t LEFT JOIN " + cust + " n1 ON n1.`nasabah_id` = t.`nomor_cif` LEFT JOIN " + cust +
         " n2 ON " + n2_on + " LEFT JOIN " + acct + " a ON a.`no_rekening` = t.`no_rekening_cbs` LEFT JOIN " + cust +
         " n3 ON " + n3_on;
}

namespace {

struct Where {
  std::string sql;  // " WHERE ..." or ""
  std::vector<database::Param> args;
};

std::string Col(const std::string& alias, const std::string& column) {
  return alias.empty() ? database::Quote(column) : alias + "." + database::Quote(column);
}

// `joined`: conditions on the alias t, with the name filter and the selisih
// condition; otherwise the fallback's bare filters.
Result<Where> BuildWhere(const std::vector<LiveColumn>& live, const GridQuery& q, bool joined, bool full) {
  std::string alias = joined ? "t" : "";
  std::vector<std::string> conds;
  Where w;
  if (!q.non_empty.empty()) {
    std::string c = Col(alias, q.non_empty);
    conds.push_back("(" + c + " IS NOT NULL AND " + c + " <> '')");
  }
  if (full && q.only_selisih && ColumnType(live, "selisih")) conds.push_back("COALESCE(" + Col(alias, "selisih") + ", 0) <> 0");
  for (const auto& [name, raw] : q.filters) {
    std::string value(utils::TrimSpace(raw));
    if (value.empty()) continue;
    if (q.join && text::ToLower(name) == text::ToLower(q.join->column)) {
      if (!joined || !full) continue;
      conds.push_back("(n1.`nama_nasabah` LIKE ? OR n2.`nama_nasabah` LIKE ? OR n3.`nama_nasabah` LIKE ?)");
      for (int i = 0; i < 3; ++i) w.args.emplace_back("%" + value + "%");
      continue;
    }
    auto col = FindColumn(live, name);
    if (!col) return Fail(fmt::Sprintf("kolom filter tidak dikenal: %s", name), ErrorKind::Invalid);
    utils::SQLCondition c = utils::BuildSQLFilter(*col, value);
    if (c.empty()) continue;
    std::string sql = c.sql;
    if (!alias.empty()) {
      std::string quoted = database::Quote(utils::CleanColumnName(*col));
      std::string out;
      size_t pos = 0;
      for (size_t at; (at = sql.find(quoted, pos)) != std::string::npos; pos = at + quoted.size())
        out += sql.substr(pos, at - pos) + alias + "." + quoted;
      sql = out + sql.substr(pos);
    }
    conds.push_back("(" + sql + ")");
    for (auto& a : c.args) w.args.emplace_back(a);
  }
  for (size_t i = 0; i < conds.size(); ++i) w.sql += (i == 0 ? " WHERE " : " AND ") + conds[i];
  return w;
}

std::string OrderBy(const GridQuery& q, const std::string& alias) {
  std::string out;
  for (size_t i = 0; i < q.order_by.size(); ++i) out += (i == 0 ? " ORDER BY " : ", ") + Col(alias, q.order_by[i]);
  return out;
}

Status RunRead(database::Executor& db, const std::string& sql, const std::vector<database::Param>& args,
               GridResult& out) {
  out.rows.clear();
  return db.QueryEachV(sql, args, [&](const database::Row& r) {
    out.rows.push_back(RowJSON(r));
    return true;
  });
}

// Whether `column` alone is a unique key of the table: a join on it never
// repeats the joining row.
bool UniqueColumn(database::Executor& db, const std::string& schema, const std::string& table,
                  const std::string& column) {
  auto r = db.QueryRow(
      "SELECT COUNT(*) FROM information_schema.STATISTICS s WHERE s.TABLE_SCHEMA = ? AND s.TABLE_NAME = ? "
      "AND s.NON_UNIQUE = 0 AND s.COLUMN_NAME = ? AND (SELECT COUNT(*) FROM information_schema.STATISTICS k "
      "WHERE k.TABLE_SCHEMA = s.TABLE_SCHEMA AND k.TABLE_NAME = s.TABLE_NAME AND k.INDEX_NAME = s.INDEX_NAME) = 1",
      schema, table, column);
  return r && *r && (**r)[0].AsInt() > 0;
}

// The joined source the total is counted over: the joins that can repeat a
// form row, and only those, since counting through every join of a million rows
// costs seconds. The name filter needs them all.
std::string CountSource(database::Executor& db, const TableRef& t, const NameJoin& j, bool name_filter) {
  if (name_filter || j.first_found) return NameJoinSource(t, j, nullptr);
  std::string cust = database::Qualified(j.main_schema, "nasabah");
  bool id_unique = UniqueColumn(db, j.main_schema, "nasabah", "nasabah_id");
  bool slik_unique = UniqueColumn(db, j.main_schema, "nasabah", "no_cif_slik");
  bool acct_unique = UniqueColumn(db, j.main_schema, j.account_table, "no_rekening");
  std::string src = t.Qualified() + " t";
  if (!id_unique) src += " LEFT JOIN " + cust + " n1 ON n1.`nasabah_id` = t.`nomor_cif`";
  if (!slik_unique) src += " LEFT JOIN " + cust + " n2 ON n2.`no_cif_slik` = t.`nomor_cif`";
  if (!(acct_unique && id_unique))
    src += " LEFT JOIN " + database::Qualified(j.main_schema, j.account_table) +
           " a ON a.`no_rekening` = t.`no_rekening_cbs` LEFT JOIN " + cust + " n3 ON n3.`nasabah_id` = a.`nasabah_id`";
  return src;
}

std::vector<std::string> Names(const std::vector<LiveColumn>& live) {
  std::vector<std::string> out;
  for (const auto& c : live) out.push_back(c.name);
  return out;
}

}  // namespace

Result<GridResult> ReadGrid(database::Executor& db, const TableRef& t, const std::vector<LiveColumn>& live,
                            const GridQuery& q) {
  GridResult out;
  std::string paging;
  std::vector<database::Param> page_args;
  if (q.limit >= 1) {
    int64_t size = std::min(q.limit, q.max_page_size);
    int64_t offset = std::max<int64_t>(0, (q.page - 1) * size);
    paging = " LIMIT ? OFFSET ?";
    page_args = {database::Param(size), database::Param(offset)};
  }
  auto read = [&](const std::string& source, const std::string& select, const Where& w, const std::string& order,
                  const std::string& count_source) -> Status {
    auto count = db.QueryRowV("SELECT COUNT(*) FROM " + count_source + w.sql, w.args);
    out.total = count && *count ? (**count)[0].AsInt() : 0;
    std::vector<database::Param> args = w.args;
    args.insert(args.end(), page_args.begin(), page_args.end());
    return RunRead(db, "SELECT " + select + " FROM " + source + w.sql + order + paging, args, out);
  };

  if (q.join) {
    auto w = BuildWhere(live, q, true, true);
    if (!w) return std::unexpected(w.error());
    std::string select;
    std::string source = NameJoinSource(t, *q.join, &select);
    bool name_filter = std::any_of(q.filters.begin(), q.filters.end(), [&](const auto& f) {
      return text::ToLower(f.first) == text::ToLower(q.join->column) && !utils::TrimSpace(f.second).empty();
    });
    if (read(source, select, *w, OrderBy(q, "t"), CountSource(db, t, *q.join, name_filter))) {
      out.columns = Names(live);
      out.columns.push_back(q.join->column);
      return out;
    }
    // The core-banking side of the join is missing: the form table alone.
    GridQuery bare = q;
    bare.order_by = {"id"};
    auto wb = BuildWhere(live, bare, false, false);
    if (!wb) return std::unexpected(wb.error());
    if (auto st = read(t.Qualified(), "*", *wb, OrderBy(bare, ""), t.Qualified()); !st) return std::unexpected(st.error());
    out.columns = Names(live);
    return out;
  }
  auto w = BuildWhere(live, q, false, true);
  if (!w) return std::unexpected(w.error());
  if (auto st = read(t.Qualified(), "*", *w, OrderBy(q, ""), t.Qualified()); !st) return std::unexpected(st.error());
  out.columns = Names(live);
  return out;
}

Result<GridResult> ReadFirstRow(database::Executor& db, const TableRef& t, const std::vector<LiveColumn>& live,
                                const GridQuery& q) {
  GridQuery plain = q;
  plain.join.reset();
  auto w = BuildWhere(live, plain, false, true);
  if (!w) return std::unexpected(w.error());
  GridResult out;
  if (auto st = RunRead(db, "SELECT * FROM " + t.Qualified() + w->sql + " LIMIT 1", w->args, out); !st)
    return std::unexpected(st.error());
  out.total = static_cast<int64_t>(out.rows.size());
  out.columns = Names(live);
  return out;
}

database::Param NormalizeValue(std::string_view column, const json& value, std::string_view column_type) {
  std::string type = text::ToLower(column_type);
  std::string name = text::ToLower(column);
  bool dateish = type.find("date") != std::string::npos || type.find("time") != std::string::npos;
  if (value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty())) {
    if (name.find("tanggal") != std::string::npos || name.find("tgl") != std::string::npos || dateish)
      return nullptr;
    for (const char* p : {"int", "tinyint", "smallint", "bigint", "decimal", "float", "double", "numeric"})
      if (type.rfind(p, 0) == 0) return int64_t{0};
    return JSONParam(value);
  }
  if (value.is_string() && dateish) {
    std::string_view s = utils::TrimSpace(value.get_ref<const std::string&>());
    if (s.size() == 10 && s[4] == '-' && s[7] == '-') return std::string(s);
  }
  return JSONParam(value);
}

namespace {

Result<std::string> SaveRowOn(database::Executor& db, const TableRef& t, const std::vector<LiveColumn>& live,
                              json values, const SaveSpec& spec) {
  std::vector<std::pair<std::string, database::Param>> kept;
  for (auto it = values.begin(); it != values.end(); ++it) {
    auto type = ColumnType(live, it.key());
    if (!type) continue;
    kept.emplace_back(it.key(), NormalizeValue(it.key(), it.value(), *type));
  }
  bool has_id = ColumnType(live, "id").has_value();

  auto update = [&](const std::string& where, std::vector<database::Param> where_args) -> Result<std::string> {
    if (kept.empty()) return Fail(spec.no_column_message);
    std::string sql = "UPDATE " + t.Qualified() + " SET ";
    std::vector<database::Param> args;
    for (size_t i = 0; i < kept.size(); ++i) {
      sql += (i ? ", " : "") + database::Quote(kept[i].first) + " = ?";
      args.push_back(kept[i].second);
    }
    args.insert(args.end(), where_args.begin(), where_args.end());
    if (auto r = db.ExecV(sql + where, args); !r) return std::unexpected(r.error());
    return std::string("update");
  };
  auto count = [&](const std::string& sql, std::vector<database::Param> args) -> int64_t {
    auto r = db.QueryRowV(sql, args);
    return r && *r ? (**r)[0].AsInt() : 0;
  };

  if (spec.id && has_id &&
      count("SELECT COUNT(*) FROM " + t.Qualified() + " WHERE `id` = ?", {database::Param(*spec.id)}) > 0)
    return update(" WHERE `id` = ?", {database::Param(*spec.id)});
  if (spec.single && count("SELECT COUNT(*) FROM " + t.Qualified(), {}) > 0) return update("", {});

  if (spec.id && has_id) {
    kept.erase(std::remove_if(kept.begin(), kept.end(), [](const auto& k) { return k.first == "id"; }), kept.end());
    kept.emplace_back("id", database::Param(*spec.id));
  }
  if (kept.empty()) return Fail(spec.no_column_message);
  std::string cols, marks;
  std::vector<database::Param> args;
  for (size_t i = 0; i < kept.size(); ++i) {
    cols += (i ? ", " : "") + database::Quote(kept[i].first);
    marks += i ? ", ?" : "?";
    args.push_back(kept[i].second);
  }
  if (auto r = db.ExecV("INSERT INTO " + t.Qualified() + " (" + cols + ") VALUES (" + marks + ")", args); !r)
    return std::unexpected(r.error());
  return std::string("insert");
}

}  // namespace

Result<std::string> SaveRow(database::DB& db, const TableRef& t, const std::vector<LiveColumn>& live, json values,
                            const SaveSpec& spec) {
  auto flag = values.find("flag_detail");
  if (flag == values.end() || flag->is_null() || utils::ToString(*flag).empty()) values["flag_detail"] = spec.default_flag;
  // Checked before anything is written: a value the column cannot hold refuses
  // the row instead of being changed on its way in.
  for (auto it = values.begin(); it != values.end(); ++it) {
    for (const auto& c : live) {
      if (c.name != it.key()) continue;
      if (auto st = CheckColumnValue(c, it.value()); !st) return std::unexpected(st.error());
    }
  }
  if (!spec.delete_first) return SaveRowOn(db, t, live, std::move(values), spec);

  // The table is emptied and refilled in one transaction: a failed write
  // leaves the rows it had.
  auto tx = db.Begin();
  if (!tx) return std::unexpected(tx.error());
  if (auto r = (*tx)->Exec("DELETE FROM " + t.Qualified()); !r) return std::unexpected(r.error());
  SaveSpec rest = spec;
  rest.delete_first = false;
  auto mode = SaveRowOn(**tx, t, live, std::move(values), rest);
  if (!mode) return mode;  // rolled back as the transaction goes
  if (auto st = (*tx)->Commit(); !st) return std::unexpected(st.error());
  return mode;
}

Status DeleteRow(database::Executor& db, const TableRef& t, int64_t id) {
  if (auto r = db.Exec("DELETE FROM " + t.Qualified() + " WHERE `id` = ?", id); !r) return std::unexpected(r.error());
  return {};
}

}  // namespace tarvik::service::report
