#include "internal/service/scv/scv_row.h"

#include <map>
#include <memory>

#include "internal/service/scv/scv_tables.h"
#include "pkg/database/database.h"

namespace tarvik::service::scv {

const slik::SegmentShape& RowShape(std::string_view table) {
  static const auto shapes = [] {
    std::map<std::string, std::unique_ptr<slik::SegmentShape>, std::less<>> out;
    for (const auto& t : Tables()) {
      tablemap::TableDef def{t.table, {}};
      for (const auto& c : t.columns)
        def.Columns.push_back({.Name = c.name, .Type = std::string(c.IsDate() ? tablemap::kTypeDate : "string")});
      out.emplace(t.table, std::make_unique<slik::SegmentShape>(t.table, def));
    }
    return out;
  }();
  // Another name gets no columns: every value set on its rows is unknown.
  static const slik::SegmentShape none("tabel bukan SCV", tablemap::TableDef{});
  auto it = shapes.find(table);
  return it == shapes.end() ? none : *it->second;
}

std::string InsertHead(std::string_view table, const std::string& target) {
  const slik::SegmentShape& shape = RowShape(table);
  std::string cols = "`id`";
  for (std::size_t i = 0; i < shape.size(); ++i) cols += ", " + database::Quote(shape.Name(i));
  return "INSERT INTO " + target + " (" + cols + ") VALUES ";
}

Status AppendRow(int64_t id, ScvRow& row, std::vector<std::vector<database::Param>>& batch) {
  std::vector<database::Param> args;
  args.reserve(row.Values().size() + 1);
  if (auto st = slik::BindSegmentRow(id, row, args); !st) return st;
  batch.push_back(std::move(args));
  return {};
}

}  // namespace tarvik::service::scv
