/*
 * Turns a list of column names into their positions in a result and into the text of a SELECT
 * list.
 */
#include "internal/service/slik/listed_columns.h"

#include "pkg/database/database.h"
#include "pkg/errors/format.h"

namespace tarvik::service::slik {

Status FindColumns(const std::vector<std::string>& names, std::span<const std::string_view> list,
                   std::span<uint32_t> at, std::string_view read) {
  database::Columns cols;
  cols.names = names;
  cols.Index();
  for (size_t i = 0; i < list.size(); ++i) {
    const auto found = cols.Find(list[i]);
    if (!found) return Fail(fmt::Sprintf("kolom %s tidak ada di hasil baca %s", list[i], read));
    // Positions follow the list's order: names {id, tgl} and list {tgl} give at[0] = 1. On a
    // failure the entries before the missing name are already written.
    at[i] = static_cast<uint32_t>(*found);
  }
  return {};
}

std::string SelectList(std::span<const std::string_view> list, std::string_view alias) {
  std::string out;
  for (std::string_view name : list) {
    if (!out.empty()) out += ", ";
    if (!alias.empty()) out.append(alias).push_back('.');
    out += name;
  }
  return out;
}

}  // namespace tarvik::service::slik
