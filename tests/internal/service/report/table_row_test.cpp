#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "internal/service/report/table_row.h"

using namespace tarvik;
using service::report::RowShape;
using service::report::TableRow;

namespace {

tablemap::TableDef Def(std::vector<std::string> names) {
  tablemap::TableDef def{"t", {}};
  for (auto& n : names) def.Columns.push_back({.Name = std::move(n), .Type = "varchar"});
  return def;
}

}  // namespace

// Whatever order a builder sets the columns in, each value lands at its
// column's place, and a wrong or missing name fails the row naming it.
TEST(TableRow, EachValueLandsAtItsColumnWhateverTheOrderOfSetting) {
  struct Case {
    const char* name;
    std::vector<std::string> columns;
    std::vector<std::pair<std::string, std::string>> sets;
    std::vector<std::string> values;  // in definition order when complete
    std::string error;
  };
  const std::vector<Case> cases = {
      {"in definition order", {"a", "b", "c"}, {{"a", "1"}, {"b", "2"}, {"c", "3"}}, {"1", "2", "3"}, ""},
      {"backwards", {"a", "b", "c"}, {{"c", "3"}, {"b", "2"}, {"a", "1"}}, {"1", "2", "3"}, ""},
      {"skipping ahead and back",
       {"a", "b", "c", "d"},
       {{"a", "1"}, {"c", "3"}, {"b", "2"}, {"d", "4"}},
       {"1", "2", "3", "4"},
       ""},
      {"other letter case", {"Kode", "nama"}, {{"kode", "1"}, {"NAMA", "2"}}, {"1", "2"}, ""},
      {"set twice, the last stands", {"a", "b"}, {{"a", "1"}, {"b", "2"}, {"a", "9"}}, {"9", "2"}, ""},
      {"a name the next column starts with", {"kode", "kode_kab"}, {{"kode_kab", "2"}, {"kode", "1"}}, {"1", "2"}, ""},
      {"unknown name", {"a", "b"}, {{"a", "1"}, {"bb", "2"}, {"b", "2"}}, {}, "kolom bb tidak dikenal di T"},
      {"column left unset", {"a", "b", "c"}, {{"a", "1"}, {"c", "3"}}, {}, "kolom b di T tidak diisi"},
      // A definition naming a column twice: the first of the name takes the value.
      {"column named twice", {"a", "A", "b"}, {{"a", "1"}, {"A", "2"}, {"b", "3"}}, {}, "kolom A di T tidak diisi"},
  };
  for (const auto& c : cases) {
    const RowShape shape("T", Def(c.columns));
    TableRow row(shape);
    for (const auto& [name, value] : c.sets) row.Set(name, value);
    auto st = row.Complete();
    if (!c.error.empty()) {
      ASSERT_FALSE(st) << c.name;
      EXPECT_EQ(st.error().Message(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(st) << c.name << ": " << st.error().Message();
    std::vector<std::string> got;
    for (const auto& v : row.Values()) got.push_back(std::get<std::string>(v.v));
    EXPECT_EQ(got, c.values) << c.name;
  }
}
