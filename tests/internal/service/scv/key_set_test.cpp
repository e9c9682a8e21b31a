#include "internal/service/scv/key_set.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace tarvik::service::scv {
namespace {

// Keys that run into one another in the buffer, an empty key, case and
// padding kept apart, and enough keys for the table to grow several times.
TEST(ScvKeySet, KeepsEachKeyOnceUnderItsNumberAsTheTableGrows) {
  KeySet s;
  const std::string fixed[] = {"A", "AB", "", "ab", "AB ", "B"};
  for (size_t i = 0; i < std::size(fixed); ++i) EXPECT_EQ(s.Insert(fixed[i]), std::make_pair(i, true)) << i;
  for (int i = 0; i < 5000; ++i) s.Insert("SC" + std::to_string(i));
  EXPECT_EQ(s.size(), std::size(fixed) + 5000);
  for (size_t i = 0; i < std::size(fixed); ++i) {
    EXPECT_EQ(s.Find(fixed[i]), i) << i;
    EXPECT_EQ(s.Key(i), fixed[i]);
    EXPECT_EQ(s.Insert(fixed[i]), std::make_pair(i, false)) << i;
  }
  EXPECT_EQ(s.Key(s.Find("SC4999")), "SC4999");
  EXPECT_EQ(s.Find("SC5000"), KeySet::kNone);
  EXPECT_FALSE(s.Contains("a"));
  EXPECT_FALSE(KeySet().Contains(""));
}

// Two maps of one source: a key one of them codes is absent from the other.
TEST(ScvKeySet, MapsSharingTheirKeysKeepTheirOwnCodes) {
  auto keys = std::make_shared<KeySet>();
  KeyCodes hub(keys), gol(keys);
  hub.Set("C1", "T3");
  gol.Set("C2", "9002");
  hub.Set("C1", "N");
  gol.Set("C1", "9002");
  EXPECT_EQ(hub.Find("C1"), "N");
  EXPECT_EQ(hub.Find("C2"), std::nullopt);
  EXPECT_EQ(gol.Find("C1"), "9002");
  EXPECT_EQ(gol.Find("C2"), "9002");
  EXPECT_EQ(gol.Find("C3"), std::nullopt);
  EXPECT_EQ(hub.size(), 1u);
  EXPECT_EQ(gol.size(), 2u);
  EXPECT_TRUE(KeyCodes().empty());
}

}  // namespace
}  // namespace tarvik::service::scv
