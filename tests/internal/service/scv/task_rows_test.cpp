#include "internal/service/scv/task_rows.h"

#include <gtest/gtest.h>

#include <memory>

#include "internal/service/scv/query_generator.h"

namespace tarvik::service::scv {
namespace {

database::Row MakeRow(const std::vector<std::pair<std::string, std::string>>& cells) {
  auto cols = std::make_shared<database::Columns>();
  std::vector<database::Value> vals;
  for (const auto& [k, v] : cells) {
    cols->names.push_back(k);
    vals.push_back(database::Value::Of(database::Value::Type::Text, v));
  }
  return database::Row(cols, vals);
}

std::string Text(const database::Param& p) {
  if (std::holds_alternative<std::monostate>(p.v)) return "<null>";
  if (auto s = std::get_if<std::string>(&p.v)) return *s;
  if (auto i = std::get_if<int64_t>(&p.v)) return std::to_string(*i);
  return "?";
}

// The value a customer row holds for `column`.
std::string Nasabah(const ScvRow& row, std::string_view column) {
  auto i = RowShape("scv_nasabah").Index(column);
  return i ? Text(row.Values()[*i]) : "<no column " + std::string(column) + ">";
}

TEST(ScvNasabahRow, ClassifiesByDebtorKindAndGroup) {
  struct Case {
    std::string jenis, gol, gol_debitur, want_gol, want_kind;
  } cases[] = {
      {"1", "9002", "", "8900", "company"},    {"0", "9100", "", "9100", "company"},
      {"0", "9700", "", "9002", "individual"}, {"2", "9002", "", "9002", "individual"},
      {"", "0901", "", "9002", "individual"},  {"0", "", "874", "9001", "individual"},
      {"0", "", "875", "9002", "individual"},
  };
  for (const auto& c : cases) {
    NasabahMaps maps;
    if (!c.gol.empty()) maps.gol_nasabah.Set("A1", c.gol);
    auto row = MakeRow({{"nasabah_id", " A\t1 "}, {"jenis_debitur", c.jenis}, {"gol_debitur", c.gol_debitur}});
    auto v = ProcessNasabahRow(row, maps);
    ASSERT_TRUE(v.Complete()) << v.Complete().error().Message();
    EXPECT_EQ(Nasabah(v, "cif"), "A1");
    EXPECT_EQ(Nasabah(v, "gol_nasabah"), c.want_gol) << c.jenis << "/" << c.gol;
    EXPECT_EQ(Nasabah(v, "tgl_lahir") == "<null>", c.want_kind == "company") << c.jenis << "/" << c.gol;
    EXPECT_EQ(Nasabah(v, "kewarganegaraan"), c.want_kind == "company" ? "" : "WNI");
  }
}

TEST(ScvNasabahRow, BankRelationAndPhone) {
  struct Case {
    std::string mapped, phone, want_hub, want_phone;
  } cases[] = {
      {"t3", "(021) 555-01", "T3", "02155501"},
      {"T8", "", "N", "9999999"},
      {"X", "abc", "N", "9999999"},
      {"", "12345678901234567890", "N", "123456789012345"},
  };
  for (const auto& c : cases) {
    NasabahMaps maps;
    if (!c.mapped.empty()) maps.hub_dgn_bank.Set("A", c.mapped);
    auto v = ProcessNasabahRow(MakeRow({{"nasabah_id", "A"}, {"telepon", c.phone}}), maps);
    EXPECT_EQ(Nasabah(v, "hub_dgn_bank"), c.want_hub) << c.mapped;
    EXPECT_EQ(Nasabah(v, "no_telp"), c.want_phone) << c.phone;
  }
}

TEST(ScvDates, BirthAndLoanDates) {
  EXPECT_EQ(FormatDateNasabah("1985-03-04"), "19850304");
  EXPECT_EQ(FormatDateNasabah("0000-00-00"), "19700101");
  EXPECT_EQ(FormatDateNasabah("2023-02-30"), "19700101");
  EXPECT_EQ(FormatDateNasabah("20240229"), "20240229");
  EXPECT_EQ(SafeDate("2024-1-5", "F"), "F");
  EXPECT_EQ(SafeDate("NULL", "F"), "F");
  EXPECT_EQ(SafeDate("2024-01-05", "F"), "20240105");
  EXPECT_EQ(SafeDate("20240105", "F"), "20240105");
  EXPECT_EQ(FormatDateUpdate("1899-12-30"), "");
}

TEST(ScvCleaning, KeepsOnlyTheAllowedCharacters) {
  EXPECT_EQ(CleanText("Jl. Mawar\tNo.5/A (Blok-C) 'x' é"), "Jl. MawarNo.5/A (Blok-C) 'x' ");
  EXPECT_EQ(NonDigit("(021) 555-01"), "02155501");
  EXPECT_EQ(NonAlnum("32.01-1a"), "32011a");
}

TEST(ScvUpdateRow, CutsTelephoneAndNamesToWholeCharacters) {
  RefLookup ref{[](std::string_view, std::string_view) { return std::string(); },
                [](std::string_view t, std::string_view) {
                  return t == "scv_ref_gol_nasabah" ? std::string("9700") : std::string();
                }};
  std::string kuasa(149, 'a');
  kuasa += "éb";  // the 150th character takes two bytes; the 151st is cut
  auto v = ProcessMissingNasabahRow(
      MakeRow({{"nasabah_id", "J1"}, {"nama_lengkap_pemegang_kuasa", kuasa}, {"telepon", "0812-3456-7890-1234"}}), ref);
  ASSERT_TRUE(v.Complete()) << v.Complete().error().Message();
  EXPECT_EQ(Nasabah(v, "gol_nasabah"), "9519");  // a group above 9099 makes a company
  EXPECT_EQ(Nasabah(v, "nama_pemegang_kuasa"), std::string(149, 'a') + "é");
  EXPECT_EQ(Nasabah(v, "no_telp"), "0812-3456-7890-");
  EXPECT_EQ(Nasabah(v, "tgl_lahir"), "<null>");
}

}  // namespace
}  // namespace tarvik::service::scv
