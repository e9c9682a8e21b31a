/*
 * Gives the SCV tables their row shapes and turns filled rows into insert arguments. The shapes
 * are built from Tables() on first use and shared afterwards; InsertHead and rows from NewRow rest
 * on the same shape, which keeps column list and values in step.
 */
#include "internal/service/scv/scv_row.h"

#include <map>
#include <memory>

#include "internal/service/scv/scv_tables.h"
#include "pkg/database/database.h"

namespace tarvik::service::scv {

const report::RowShape& RowShape(std::string_view table) {
  static const auto shapes = [] {
    // std::less<> lets find take a string_view without building a string.
    std::map<std::string, std::unique_ptr<report::RowShape>, std::less<>> out;
    for (const auto& t : Tables()) {
      tablemap::TableDef def{t.table, {}};
      for (const auto& c : t.columns)
        def.Columns.push_back({.Name = c.name, .Type = std::string(c.IsDate() ? tablemap::kTypeDate : "string")});
      out.emplace(t.table, std::make_unique<report::RowShape>(t.table, def));
    }
    return out;
  }();
  // Another name gets no columns: every value set on its rows is unknown.
  static const report::RowShape none("tabel bukan SCV", tablemap::TableDef{});
  auto it = shapes.find(table);
  return it == shapes.end() ? none : *it->second;
}

std::string InsertHead(std::string_view table, const std::string& target) {
  return report::RowInsertHead(RowShape(table), target, /*with_id=*/true);
}

Status AppendRow(int64_t id, ScvRow& row, std::vector<std::vector<database::Param>>& batch) {
  std::vector<database::Param> args;
  // One more than the columns, for the id.
  args.reserve(row.Values().size() + 1);
  if (auto st = report::BindNumberedRow(id, row, args); !st) return st;
  batch.push_back(std::move(args));
  return {};
}

}  // namespace tarvik::service::scv
