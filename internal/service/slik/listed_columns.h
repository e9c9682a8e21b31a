// Reads bound by column name: a reader names the columns it takes in one list,
// its statement selects them by that list, and each read is a position found
// once per statement by the name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/errors/error.h"

namespace tarvik::service::slik {

// A column of the fixed list `List`, named as in the statement and found in
// the list when the program is built: a name the list lacks does not compile.
template <const auto& List>
struct ListedColumn {
  consteval ListedColumn(const char* n) : name(n), k(IndexOf(name)) {}
  std::string_view name;
  size_t k;  // its place in the list

 private:
  static consteval size_t IndexOf(std::string_view n) {
    for (size_t i = 0; i < std::size(List); ++i)
      if (List[i] == n) return i;
    throw "not a column of the list";
  }
};

// Where a result whose columns are `names` holds each name of `list`, into
// `at` (as long as `list`); names compare without regard to case, as MySQL
// does. Fails naming the first one the result lacks: "kolom … tidak ada di
// hasil baca <read>".
Status FindColumns(const std::vector<std::string>& names, std::span<const std::string_view> list,
                   std::span<uint32_t> at, std::string_view read);

// The list as a statement's column list: each name after `alias` and a point
// ("ka.tgl_register, ka.slik_agunan_id"), or bare without an alias.
std::string SelectList(std::span<const std::string_view> list, std::string_view alias = "");

}  // namespace tarvik::service::slik
