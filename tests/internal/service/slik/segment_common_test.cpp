// The builders read a date column's day without the local zone lookup of its
// full text; the day must be the one that text begins with, or a loan's
// realisation month and its collateral dates change with the shortcut.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/service/slik/segment_common.h"
#include "pkg/database/database.h"
#include "pkg/text/text.h"
#include "pkg/utils/date.h"

namespace tarvik::service::slik {
namespace {

using database::Value;

TEST(SegmentDay, IsTheDayTheColumnsTextBeginsWith) {
  struct Case {
    Value value;
    std::string want;
  };
  const Case cases[] = {
      {Value::Of(Value::Type::Date, "2024-01-31"), "2024-01-31"},
      {Value::Of(Value::Type::DateTime, "2023-12-05 13:45:10"), "2023-12-05"},
      {Value::Of(Value::Type::DateTime, "2024-02-29 00:00:00.250000"), "2024-02-29"},
      // The server's zero date reads as the zero time, as the full text gives it.
      {Value::Of(Value::Type::Date, "0000-00-00"), "0001-01-01"},
      {Value::Of(Value::Type::Date, "2023-02-30"), "0001-01-01"},
      {Value::Of(Value::Type::Text, " 31/01/2024 "), "31/01/2024"},
      {Value::Null(), ""},
  };
  // Read by the name, and by the position the loan statement's columns are resolved to.
  auto by_name = std::make_shared<database::Columns>();
  by_name->names = {"no_rekening", "tgl_realisasi"};
  auto resolved = std::make_shared<database::Columns>(*by_name);
  seg::ResolveLoanFields(*resolved);
  for (const auto& c : cases)
    for (const auto& cols : {by_name, resolved}) {
      const LoanRow row(cols, {Value::Null(), c.value});
      const std::string day = seg::Day(row, "tgl_realisasi");
      EXPECT_EQ(day, c.want) << c.value.Text();
      // What the builders read before: the full text, cut to its day where it is a date.
      const std::string full = seg::Str(row, "tgl_realisasi");
      EXPECT_EQ(day, c.value.type() == Value::Type::Text || c.value.IsNull() ? full : full.substr(0, 10))
          << c.value.Text();
      // A loan's realisation month reads the same from either.
      const auto from_day = utils::ParseFlexibleDate(day), from_full = utils::ParseFlexibleDate(full);
      ASSERT_EQ(from_day.has_value(), from_full.has_value()) << full;
      if (from_day) {
        EXPECT_EQ(from_day->DateText(), from_full->DateText()) << full;
      }
    }
}

// A collateral's texts live in one block of the item: every text reads its
// own column, found by its name wherever the read put it, trimmed, short or
// long, after the items have moved (a vector of them growing); the amounts read
// their own columns.
TEST(SlikPreloadReads, ItemsReadEachColumnByItsName) {
  // The read's columns in an order of their own: amounts first, texts backwards.
  std::vector<std::string> names = {"rek_own"};
  for (auto n : kA01Amounts) names.emplace_back(n);
  for (size_t i = std::size(kA01Texts); i-- > 0;) names.emplace_back(kA01Texts[i]);
  auto cols = std::make_shared<database::Columns>();
  cols->names = names;
  auto text = [](int n, std::string_view col) {
    return std::to_string(n) + "-" + std::string(col) + std::string(col == "slik_keterangan" ? 40 : 0, 'x');
  };
  std::vector<LoanRow> rows;
  for (int n = 0; n < 40; ++n) {
    std::vector<Value> vals = {Value::Of(Value::Type::Text, "rek")};
    for (size_t i = 0; i < std::size(kA01Amounts); ++i) vals.push_back(Value::Double(n + i / 100.0));
    for (size_t i = std::size(kA01Texts); i-- > 0;)
      vals.push_back(Value::Of(Value::Type::Text, " " + text(n, kA01Texts[i]) + " "));
    rows.emplace_back(cols, std::move(vals));
  }
  auto reader = A01Reader::Of(names);
  ASSERT_TRUE(reader) << reader.error().Message();
  std::vector<PreloadA01Item> items;
  for (const auto& r : rows) items.push_back(reader->Read(r));
  for (int n = 0; n < 40; ++n) {
    const PreloadA01Item& g = items[n];
    EXPECT_EQ(g.Text("tgl_register"), text(n, "tgl_register"));
    EXPECT_EQ(g.Text("slik_agunan_id"), text(n, "slik_agunan_id"));
    EXPECT_EQ(g.Text("slik_kode_kab_lokasi"), text(n, "slik_kode_kab_lokasi"));
    EXPECT_EQ(g.Text("slik_keterangan"), text(n, "slik_keterangan"));
    EXPECT_EQ(g.Text("kode_kantor"), text(n, "kode_kantor"));
    EXPECT_EQ(g.Text("slik_diasuransikan"), text(n, "slik_diasuransikan"));
    EXPECT_DOUBLE_EQ(g.Amount("nilai_njop_detail"), n + 0.00);
    EXPECT_DOUBLE_EQ(g.Amount("nilai_agunan_penilai"), n + 0.04);
    EXPECT_DOUBLE_EQ(g.Amount("slik_persentase_paripasu"), n + 0.08);
  }
}

// Each column an A01 or M01 record reads is found by its name: a read whose
// result lacks one fails, naming it, instead of reading it as empty.
TEST(SlikPreloadReads, AResultWithoutAColumnFailsNamingIt) {
  struct Read {
    const char* what;
    std::vector<std::string_view> columns;
    std::function<std::optional<std::string>(const std::vector<std::string>&)> resolve;  // the error, if any
  };
  auto error_of = [](const auto& r) -> std::optional<std::string> {
    if (r) return std::nullopt;
    return r.error().Message();
  };
  std::vector<std::string_view> a01(std::begin(kA01Texts), std::end(kA01Texts));
  a01.insert(a01.end(), std::begin(kA01Amounts), std::end(kA01Amounts));
  std::vector<std::string_view> m01 = {"nasabah_id"};
  m01.insert(m01.end(), std::begin(kM01Texts), std::end(kM01Texts));
  m01.insert(m01.end(), std::begin(kM01Amounts), std::end(kM01Amounts));
  const Read reads[] = {
      {"agunan", a01, [&](const auto& names) { return error_of(A01Reader::Of(names)); }},
      {"pemilik", m01, [&](const auto& names) { return error_of(M01Reader::Of(names)); }},
  };
  for (const auto& read : reads) {
    std::vector<std::string> all;
    // As the server may spell them.
    for (auto c : read.columns) all.push_back(text::ToUpper(std::string(c)));
    EXPECT_EQ(read.resolve(all), std::nullopt) << read.what;
    for (size_t i = 0; i < all.size(); ++i) {
      std::vector<std::string> names = all;
      names.erase(names.begin() + static_cast<ptrdiff_t>(i));
      EXPECT_EQ(read.resolve(names), "kolom " + std::string(read.columns[i]) + " tidak ada di hasil baca " + read.what);
    }
  }
}

}  // namespace
}  // namespace tarvik::service::slik
