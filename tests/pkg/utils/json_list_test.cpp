/*
 * Checks the reader that splits a JSON body into one listed array and the rest. ScanListedBody
 * returns the body without the list as head, together with facts about the list, while
 * EachListItem hands the items to a callback one by one. Both take a predicate that picks the list
 * by its key. The last test measures the limit on values, which applies to a single row and to the
 * rest of the body separately.
 */
#include "pkg/utils/json_list.h"

#include <gtest/gtest.h>

#include "pkg/text/text.h"

namespace tarvik::utils {
namespace {

using nlohmann::json;

bool Rows(std::string_view k) { return k == "rows"; }

TEST(JsonList, TheListIsReadApartFromTheRestOfTheBody) {
  struct Case {
    std::string text;
    json head;
    // A null under the key counts as no list, yet the key is still left out of head. An object or
    // a string sets has_list but not is_array. A "rows" key below the top level is ordinary data
    // and stays in head.
    bool has_list, is_array;
    int64_t items;
    // Stays true when there are no items, so it has to be read together with items.
    bool all_objects;
  };
  // clang-format off
  const Case cases[] = {
      {R"({"table":"t","rows":[{"a":1},{"b":[1,{"c":null}]}],"db":{"x":[2]}})",
       {{"table", "t"}, {"db", {{"x", {2}}}}}, true, true, 2, true},
      {R"({"rows":[1,[2],{"a":1}],"t":1})", {{"t", 1}}, true, true, 3, false},
      {R"({"rows":[]})", json::object(), true, true, 0, true},
      {R"({"rows":null,"t":"x"})", {{"t", "x"}}, false, false, 0, true},
      {R"({"rows":{"a":[1]},"t":"x"})", {{"t", "x"}}, true, false, 0, true},
      {R"({"rows":"x"})", json::object(), true, false, 0, true},
      {R"({"t":{"rows":[1]}})", {{"t", {{"rows", {1}}}}}, false, false, 0, true},
      {R"([{"rows":[1]}])", json::array({{{"rows", {1}}}}), false, false, 0, true},
      {"null", nullptr, false, false, 0, true},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto got = ScanListedBody(c.text, Rows);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(got->head, c.head) << c.text;
    EXPECT_EQ(got->has_list, c.has_list) << c.text;
    EXPECT_EQ(got->list_is_array, c.is_array) << c.text;
    EXPECT_EQ(got->items, c.items) << c.text;
    EXPECT_EQ(got->all_objects, c.all_objects) << c.text;
  }
  // The whole text must be one complete JSON value: empty input, a missing bracket, a trailing
  // comma and a second value after the first each fail.
  for (const char* bad : {"", "{", R"({"rows":[{"a":1}])", R"({"rows":[1,]})", "{} {}"})
    EXPECT_FALSE(ScanListedBody(bad, Rows)) << bad;
}

TEST(JsonList, ItemsComeOneAtATimeAndCanStop) {
  std::string text = R"({"ROWS":[{"a":1,"n":{"b":[true,"x"]}},2,{"c":"d"}],"rows":[9]})";
  std::vector<json> seen;
  // Both "ROWS" and "rows" match here, so the items of the two arrays arrive in one sequence and 9
  // comes last.
  auto any_case = [](std::string_view k) { return text::EqualFold(k, "rows"); };
  ASSERT_TRUE(EachListItem(text, any_case, [&](const json& j) {
    seen.push_back(j);
    return true;
  }));
  EXPECT_EQ(seen,
            (std::vector<json>{json::parse(R"({"a":1,"n":{"b":[true,"x"]}})"), 2, json::parse(R"({"c":"d"})"), 9}));
  seen.clear();
  ASSERT_TRUE(EachListItem(text, any_case, [&](const json& j) {
    seen.push_back(j);
    // False on the second item ends the reading early, and the call still reports success.
    return seen.size() < 2;
  }));
  EXPECT_EQ(seen.size(), 2u);
}

// Many rows of a few values each pass; one row, or the body beside the list,
// of more values than any table has columns is refused before it is built.
TEST(JsonList, EachPartHoldsBoundedValues) {
  // Builds an array of n zeros; the first stands outside the loop, so n must be at least 1.
  auto numbers = [](int64_t n) {
    std::string s = "[0";
    for (int64_t i = 1; i < n; ++i) s += ",0";
    return s + "]";
  };
  const std::string wide = numbers(kMaxListPartValues);
  auto rows = [](int64_t n, const std::string& row) {
    std::string s = R"({"rows":[)";
    for (int64_t i = 0; i < n; ++i) s += (i ? "," : "") + row;
    return s + "]}";
  };
  // About 100,000 values in all, far above the limit, but each row holds two.
  EXPECT_TRUE(ScanListedBody(rows(50'000, R"({"a":1,"b":"x"})"), Rows));
  // One number below the constant passes per row, and the next check shows that the full constant
  // is refused.
  EXPECT_TRUE(ScanListedBody(rows(2, numbers(kMaxListPartValues - 1)), Rows));
  auto many = ScanListedBody(rows(1, wide), Rows);
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().Message(), "JSON tidak valid: satu baris memuat lebih dari 20000 nilai");
  // The list is empty here, so the wide array counts toward the body and the message names the
  // body instead of a row.
  auto head = ScanListedBody(R"({"rows":[],"x":)" + wide + "}", Rows);
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error().Message(), "JSON tidak valid: body memuat lebih dari 20000 nilai");
}

}  // namespace
}  // namespace tarvik::utils
