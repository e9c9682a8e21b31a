/*
 * Turns a grid request into two statements over one table: a count of the matching rows and the
 * rows of one page. Both use the same FROM and WHERE text and the same arguments, so the total and
 * the page follow one set of conditions. Column names from the request are looked up among the
 * table's columns and enter the SQL in the table's spelling, while filter values are bound.
 */
#include "pkg/utils/grid.h"

#include <algorithm>
#include <cctype>

#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::utils {

namespace {

std::vector<database::Param> Params(const std::vector<std::string>& args) {
  return std::vector<database::Param>(args.begin(), args.end());
}

// The pointer leads into `cols`, so it is valid only while that vector lives unchanged.
const std::string* Find(const std::vector<std::string>& cols, std::string_view name) {
  for (const auto& c : cols)
    if (text::EqualFold(c, name)) return &c;
  return nullptr;
}

}  // namespace

Result<SQLCondition> BuildGridWhere(database::Executor& db, std::string_view schema, std::string_view table,
                                    const std::map<std::string, std::string>& filters, const SQLCondition& base) {
  std::vector<std::string> parts;
  SQLCondition out;
  // The base condition goes first in both lists, since arguments are bound by position. Parts are
  // joined without added brackets, so a base with an OR at its top level must bring its own.
  if (!base.empty()) {
    parts.push_back(base.sql);
    out.args = base.args;
  }
  std::vector<std::string> cols;
  if (!filters.empty()) {
    auto c = ColumnsOf(db, schema, table);
    if (!c) return std::unexpected(c.error());
    cols = std::move(*c);
  }
  for (const auto& [column, filter] : filters) {
    const std::string* own = Find(cols, column);
    // Checked before the filter is parsed, so an unknown column fails even when its filter is
    // blank.
    if (own == nullptr) return Fail(fmt::Sprintf("kolom tidak dikenal: %s", column), ErrorKind::Invalid);
    SQLCondition c = BuildSQLFilter(*own, filter);
    if (c.empty()) continue;
    parts.push_back(c.sql);
    out.args.insert(out.args.end(), c.args.begin(), c.args.end());
  }
  for (size_t i = 0; i < parts.size(); ++i) out.sql += (i ? " AND " : " WHERE ") + parts[i];
  return out;
}

Result<GridPage> QueryGrid(database::Executor& db, std::string_view schema, std::string_view table,
                           const GridRequest& req, const SQLCondition& base) {
  auto where = BuildGridWhere(db, schema, table, req.filters, base);
  if (!where) return std::unexpected(where.error());
  std::string from = " FROM " + database::Qualified(schema, table) + where->sql;
  std::string order;
  if (!req.sort_column.empty()) {
    auto cols = ColumnsOf(db, schema, table);
    if (!cols) return std::unexpected(cols.error());
    const std::string* own = Find(*cols, req.sort_column);
    if (own == nullptr) return Fail(fmt::Sprintf("kolom tidak dikenal: %s", req.sort_column), ErrorKind::Invalid);
    order = " ORDER BY " + database::Quote(*own) + (req.sort_desc ? " DESC" : " ASC");
  }
  GridPage page;
  auto count = db.QueryRowV("SELECT COUNT(*)" + from, Params(where->args));
  if (!count) return std::unexpected(count.error());
  page.total = count->has_value() ? (**count)[0].AsInt() : 0;
  std::string limit;
  if (req.page_size > 0) {
    int64_t p = req.page < 1 ? 1 : req.page;
    // Page 3 with 50 rows a page skips (3 - 1) * 50 = 100 rows.
    limit = fmt::Sprintf(" LIMIT %d OFFSET %d", req.page_size, (p - 1) * req.page_size);
  }
  auto rows = db.QueryV("SELECT *" + from + order + limit, Params(where->args));
  if (!rows) return std::unexpected(rows.error());
  page.rows = std::move(*rows);
  return page;
}

}  // namespace tarvik::utils
