/*
 * Feeds hand-made database rows to the two builders of customer report rows and checks the cells
 * they fill in, with no database behind it. MakeRow builds the input, the NasabahMaps or a
 * RefLookup supply the reference codes, and Nasabah reads a result cell back by column name as
 * text. Most of the row tests first assert Complete(), so a column left unset or unknown fails
 * there with its own message. The date and cleaning helpers are called directly.
 */
#include "internal/service/scv/task_rows.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "internal/service/scv/query_generator.h"

namespace tarvik::service::scv {
namespace {

// Names and values are pushed in the same pass, so a value's position matches its column's. Each
// cell is Text, never NULL; a case that needs a value missing leaves the column out.
database::Row MakeRow(const std::vector<std::pair<std::string, std::string>>& cells) {
  auto cols = std::make_shared<database::Columns>();
  std::vector<database::Value> vals;
  for (const auto& [k, v] : cells) {
    cols->names.push_back(k);
    vals.push_back(database::Value::Of(database::Value::Type::Text, v));
  }
  return database::Row(cols, vals);
}

// A NULL must read differently from an empty string, since the customer table uses both: a company
// has a NULL tgl_lahir but an empty no_identitas. Kinds not handled here give "?", which no case
// expects.
std::string Text(const database::Param& p) {
  if (std::holds_alternative<std::monostate>(p.v)) return "<null>";
  if (auto s = std::get_if<std::string>(&p.v)) return *s;
  if (auto i = std::get_if<int64_t>(&p.v)) return std::to_string(*i);
  return "?";
}

// The value a customer row holds for `column`.
std::string Nasabah(const ScvRow& row, std::string_view column) {
  // A column the table lacks comes back as a text naming it, so the comparison fails readably
  // instead of dereferencing an empty index.
  auto i = RowShape("scv_nasabah").Index(column);
  return i ? Text(row.Values()[*i]) : "<no column " + std::string(column) + ">";
}

TEST(ScvNasabahRow, ClassifiesByDebtorKindAndGroup) {
  // Kind 1 makes a company even with group 9002, which then becomes 8900; kind 0 is still a
  // company when its group is 9100. With no mapped group, gol_debitur decides: 874 gives 9001, 875
  // gives 9002.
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
    // An empty group stays out of the map, so the builder's lookup misses and the last two cases
    // reach gol_debitur.
    if (!c.gol.empty()) maps.gol_nasabah.Set("A1", c.gol);
    // The id carries blanks and a tab while the map is keyed "A1". It has to be cleaned before the
    // lookup, or the second case would never find its 9100.
    auto row = MakeRow({{"nasabah_id", " A\t1 "}, {"jenis_debitur", c.jenis}, {"gol_debitur", c.gol_debitur}});
    auto v = ProcessNasabahRow(row, maps);
    ASSERT_TRUE(v.Complete()) << v.Complete().error().Message();
    EXPECT_EQ(Nasabah(v, "cif"), "A1");
    EXPECT_EQ(Nasabah(v, "gol_nasabah"), c.want_gol) << c.jenis << "/" << c.gol;
    EXPECT_EQ(Nasabah(v, "tgl_lahir") == "<null>", c.want_kind == "company") << c.jenis << "/" << c.gol;
    EXPECT_EQ(Nasabah(v, "kewarganegaraan"), c.want_kind == "company" ? "" : "WNI");
  }
}

// A mapped relation is upper-cased, and one that is not accepted (T8, X) falls back to N just as a
// missing one does. The telephone keeps its digits only, at most 15 of them: the 20-digit number
// ends after its second 5. Without a single digit it becomes 9999999.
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

// Every column of the customer table holds the value meant for it, for an
// individual and for a company: a column handle bound to another column's name,
// or a column the builder does not know, fails naming that column.
TEST(ScvNasabahRow, EachColumnHoldsItsOwnValue) {
  NasabahMaps maps;
  // Keyed in small letters although the row says "Bogor": the city lookup must ignore case to
  // reach 0102.
  maps.kotakab["bogor"] = "0102";
  for (const char* cif : {"P1", "B1"}) {
    maps.hub_dgn_bank.Set(cif, "T2");
    maps.hub_terkait.Set(cif, "11");
    maps.jenis_id.Set(cif, "SIM");
  }
  maps.gol_nasabah.Set("P1", "9001");
  maps.gol_nasabah.Set("B1", "9519");
  // Both customers get the same cells, so an empty cell expected below means the builder dropped
  // the value for that kind of customer, not that the input lacked it. B1 even has a mapped SIM
  // that must not show up.
  const std::vector<std::pair<std::string, std::string>> common = {
      {"nama_nasabah", "SITI AMINAH"},
      {"tgllahir", "1985-04-03"},
      {"nama_ibu_kandung", "RAHMA"},
      {"no_id", "3201-99"},
      {"alamat", "JL MAWAR 2"},
      {"kota_kab", "Bogor"},
      {"telepon", "0812"},
      {"no_id_badan_hukum_usaha", "AHU-1"},
      {"nama_lengkap_pemegang_kuasa", "BUDI"},
      {"no_id_pemegang_kuasa", "3171"},
  };
  struct Case {
    std::string cif, jenis_debitur;
    std::map<std::string, std::string> want;
  } cases[] = {
      {"P1",
       "0",
       {{"detail", "D"},
        {"cif", "P1"},
        {"nama", "SITI AMINAH"},
        {"jenis_id", "SIM"},
        {"no_identitas", "320199"},
        {"nama_ibu_kandung", "RAHMA"},
        {"tgl_lahir", "19850403"},
        {"no_id_usaha", ""},
        {"nama_pemegang_kuasa", ""},
        {"jenis_id_pemegang_kuasa", ""},
        {"no_id_pemegang_kuasa", ""},
        {"alamat", "JL MAWAR 2"},
        {"kota_kab", "0102"},
        {"kewarganegaraan", "WNI"},
        {"no_telp", "0812"},
        {"flag_fraud", "1"},
        {"hub_dgn_bank", "T2"},
        {"hub_pihak_terkait", "11"},
        {"gol_nasabah", "9001"}}},
      {"B1",
       "1",
       {{"detail", "D"},
        {"cif", "B1"},
        {"nama", "SITI AMINAH"},
        {"jenis_id", ""},
        {"no_identitas", ""},
        {"nama_ibu_kandung", ""},
        {"tgl_lahir", "<null>"},
        {"no_id_usaha", "AHU-1"},
        {"nama_pemegang_kuasa", "BUDI"},
        {"jenis_id_pemegang_kuasa", "KTP"},
        {"no_id_pemegang_kuasa", "3171"},
        {"alamat", "JL MAWAR 2"},
        {"kota_kab", "0102"},
        {"kewarganegaraan", ""},
        {"no_telp", "0812"},
        {"flag_fraud", "1"},
        {"hub_dgn_bank", "T2"},
        {"hub_pihak_terkait", "11"},
        {"gol_nasabah", "9519"}}},
  };
  const report::RowShape& shape = RowShape("scv_nasabah");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cif);
    auto cells = common;
    cells.emplace_back("nasabah_id", c.cif);
    cells.emplace_back("jenis_debitur", c.jenis_debitur);
    auto v = ProcessNasabahRow(MakeRow(cells), maps);
    ASSERT_TRUE(v.Complete()) << v.Complete().error().Message();
    // Walks the table's columns, not the expected ones, so a column added to the table fails here
    // until each case states its value.
    for (size_t i = 0; i < shape.size(); ++i) {
      auto want = c.want.find(shape.Name(i));
      ASSERT_NE(want, c.want.end()) << "kolom " << shape.Name(i) << " tanpa nilai yang diharapkan";
      EXPECT_EQ(Text(v.Values()[i]), want->second) << "kolom " << shape.Name(i);
    }
    // The other direction: with every table column found above, equal sizes leave no expected name
    // that the table lacks.
    EXPECT_EQ(shape.size(), c.want.size());
  }
}

// What a bad date turns into depends on the helper: FormatDateNasabah gives 19700101, SafeDate the
// caller's fallback, FormatDateUpdate an empty string for 1899-12-30. Form alone is not enough, as
// 2023-02-30 is refused, and SafeDate wants two-digit months and days.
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
  // Dropped characters leave no space behind, so "Mawar\tNo" closes up to "MawarNo", and the blank
  // before the é stays at the end.
  EXPECT_EQ(CleanText("Jl. Mawar\tNo.5/A (Blok-C) 'x' é"), "Jl. MawarNo.5/A (Blok-C) 'x' ");
  EXPECT_EQ(NonDigit("(021) 555-01"), "02155501");
  EXPECT_EQ(NonAlnum("32.01-1a"), "32011a");
}

TEST(ScvUpdateRow, CutsTelephoneAndNamesToWholeCharacters) {
  // The first lookup finds nothing for whatever it is asked; the second answers 9700 for the
  // customer group table alone, whatever the key.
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
  // The limit of 150 counts characters: the result is 151 bytes long, and a cut at 150 bytes would
  // split the é.
  EXPECT_EQ(Nasabah(v, "nama_pemegang_kuasa"), std::string(149, 'a') + "é");
  // Here the hyphens stay and count towards the 15 characters, unlike in ProcessNasabahRow, which
  // strips them first.
  EXPECT_EQ(Nasabah(v, "no_telp"), "0812-3456-7890-");
  EXPECT_EQ(Nasabah(v, "tgl_lahir"), "<null>");
}

}  // namespace
}  // namespace tarvik::service::scv
