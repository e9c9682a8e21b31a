/*
 * Guards the table layouts of four modules: column order, names and type words, plus the lookups
 * built on them. A small Module enum and MapOf let table-driven cases pick a layout map, so one
 * loop can check all four. The first tests compare single columns, shared shapes and totals with
 * listed values, and the next ones walk whole maps for rules that each layout must keep. The rest
 * cover finding a layout by key, table or code, matching row columns to layout columns, the SLIK
 * segment list derived from the layouts, and the JSON form.
 */
#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "pkg/tablemap/tablemap.h"

namespace tarvik::tablemap {
namespace {

enum class Module { Lapbul, Slik, Scv, Ltbpr };

// Returns a reference to the module's own map, which matters because several tests compare the
// addresses of its entries.
const TableDefMap& MapOf(Module m) {
  switch (m) {
    case Module::Lapbul:
      return LapbulTableDefs();
    case Module::Slik:
      return SlikTableDefs();
    case Module::Scv:
      return ScvTableDefs();
    case Module::Ltbpr:
      return LtbprTableDefs();
  }
  // Each enumerator returns inside the switch, so this line only gives a value to a Module outside
  // the four named ones.
  return LapbulTableDefs();
}

std::string Lower(std::string s) {
  // std::tolower is undefined for negative values other than EOF, and char may be signed, hence
  // the cast to unsigned char first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// One column of a layout as the regulator lists it; `last` marks the line's final field.
struct ColumnCase {
  Module module;
  std::string key;
  std::size_t position;  // 1-based, as listed
  std::string name;
  std::string type;
  // False means only that the end of the line is not checked by this row, not that more columns
  // must follow.
  bool last = false;
};

// The rows are samples, not full layouts. A column inserted or dropped early in a layout moves the
// later ones, so a sampled position further on catches the shift.
TEST(Layouts, ColumnsSitAtTheirListedPositionWithTheirTypeWord) {
  // clang-format off
  const std::vector<ColumnCase> cases = {
      {Module::Lapbul, "lbi_2018_00", 1, "flag_detail", "string"},
      {Module::Lapbul, "lbi_2018_00", 4, "dati_II_bpr", "string"},
      {Module::Lapbul, "lbi_2018_00", 15, "deviden_tahun", "number"},
      {Module::Lapbul, "lbi_2018_00", 26, "pva_tanggal_izin", "date"},
      {Module::Lapbul, "lbi_2018_00", 29, "TI_status", "string"},
      {Module::Lapbul, "lbi_2018_00", 30, "TI_NPWP", "string"},
      {Module::Lapbul, "lbi_2018_00", 31, "TI_nama", "string"},
      {Module::Lapbul, "lbi_2018_00", 44, "nama_ultimate_shareholder8", "string", true},
      {Module::Lapbul, "lbi_2018_00_1", 8, "persentase_kepemilikan", "decimal", true},
      {Module::Lapbul, "lbi_2018_00_2", 25, "alasan_perubahan_kepengurusan", "string", true},
      {Module::Lapbul, "lbi_2018_00_4", 24, "status_kepemilikan_gedung", "string"},
      {Module::Lapbul, "lbi_2018_00_4", 49, "jml_kary_usia_56_up", "number", true},
      {Module::Lapbul, "lbi_2018_00_7", 10, "suku_bunga", "decimal2"},
      {Module::Lapbul, "lbi_2018_00_16", 16, "tgl_lahir", "date"},
      {Module::Lapbul, "lbi_2018_01", 3, "sandi_pos", "string", true},
      {Module::Lapbul, "lbi_2018_04", 4, "suku_bunga", "decimal2"},
      {Module::Lapbul, "lbi_2018_04", 26, "klasifikasi_aset_keuangan", "string", true},
      {Module::Lapbul, "lbi_2018_06", 16, "angsuran_pokok_pertama", "date"},
      {Module::Lapbul, "lbi_2018_06", 28, "suku_bunga", "decimal2"},
      {Module::Lapbul, "lbi_2018_06", 31, "bagian_dijamin", "decimal2"},
      {Module::Lapbul, "lbi_2018_06", 32, "nilai_agun_liquid", "decimal"},
      {Module::Lapbul, "lbi_2018_06", 46, "pend_bunga_dlm_p", "decimal"},
      {Module::Lapbul, "lbi_2018_06", 57, "klasifikasi_aset_keuangan", "string", true},
      {Module::Lapbul, "lbi_2018_06_2", 17, "jml_hari_pokok", "number", true},
      {Module::Lapbul, "lbi_2018_09_1", 3, "uraian", "string", true},
      {Module::Lapbul, "lbi_2018_11", 5, "jenis", "string"},
      {Module::Lapbul, "lbi_2018_11", 19, "resiko_nasabah", "string", true},
      {Module::Lapbul, "lbi_2018_12", 5, "hub_dengan_bank", "string"},
      {Module::Lapbul, "lbi_2018_12", 10, "suku_bunga", "decimal2"},
      {Module::Lapbul, "lbi_2018_12", 18, "resiko_nasabah", "string", true},
      {Module::Lapbul, "lbi_2018_18", 8, "suku_bunga", "decimal2"},
      {Module::Lapbul, "lbi_2018_19", 19, "kualitas_x", "string", true},
      {Module::Slik, "A01", 23, "prosentase_paripasu", "number"},
      {Module::Slik, "A01", 28, "operasi_data", "string", true},
      {Module::Slik, "D01", 10, "tanggal_lahir", "date"},
      {Module::Slik, "D01", 25, "penghasilan_kotor", "string"},
      {Module::Slik, "D01", 27, "jumlah_tanggungan", "string"},
      {Module::Slik, "D01", 33, "tanggal_lahir_pasangan", "date"},
      {Module::Slik, "D02", 31, "operasi_data", "string", true},
      {Module::Slik, "F01", 22, "suku_bunga", "decimalkoma"},
      {Module::Slik, "F01", 38, "jumlah_hari_tunggakan", "string"},
      {Module::Slik, "F01", 39, "frekuensi_tunggakan", "number"},
      {Module::Slik, "F01", 40, "frekuensi_restrukturisasi", "number"},
      {Module::Slik, "F01", 48, "operasi_data", "string", true},
      {Module::Slik, "F02", 4, "sequence_joint_account", "string"},
      {Module::Slik, "F02", 23, "suku_bunga", "decimalkoma"},
      {Module::Slik, "F02", 40, "frekuensi_tunggakan", "string"},
      {Module::Slik, "F02", 41, "frekuensi_restrukturisasi", "string"},
      {Module::Slik, "F02", 49, "operasi_data", "string", true},
      {Module::Slik, "F06", 7, "suku_bunga", "decimalkoma"},
      {Module::Slik, "F06", 15, "tunggakan", "number"},
      {Module::Slik, "P01", 11, "prosentase_dijamin", "number"},
      {Module::Slik, "K01", 3, "posisi_laporan_keuangan", "date"},
      {Module::Slik, "K01", 4, "aset", "number"},
      {Module::Slik, "K01", 26, "laba_rugi_tahun_berjalan", "number"},
      {Module::Slik, "K01", 28, "operasi_data", "string", true},
      {Module::Slik, "M01", 12, "pangsa_kepemilikan", "number"},
      {Module::Scv, "DN", 1, "detail", "string"},
      {Module::Scv, "DN", 7, "tgl_lahir", "date"},
      {Module::Scv, "DN", 19, "gol_nasabah", "string", true},
      {Module::Scv, "DK", 6, "plafon", "number"},
      {Module::Scv, "DSN", 2, "klasifikasi_rekening", "string"},
      {Module::Scv, "DSN", 3, "jml_pemilik", "number"},
      {Module::Scv, "DSN", 4, "cif", "string"},
      {Module::Scv, "DSN", 10, "tingkat_bunga", "decimal"},
      {Module::Scv, "DSN", 11, "cashback", "number"},
      {Module::Scv, "DSN", 12, "tingkat_bunga_lps", "decimal"},
      {Module::Scv, "DSN", 17, "bunga_accrual", "number"},
      {Module::Scv, "DSN", 18, "tgl_accrual_terakhir", "date"},
      {Module::Scv, "DSN", 19, "tgl_jt", "date", true},
      {Module::Scv, "DSJ", 4, "persen_kepemilikan", "number", true},
      {Module::Ltbpr, "ltbpr_A0301", 4, "tgl_akta_pendirian", "date"},
      {Module::Ltbpr, "ltbpr_A0301", 7, "no_pengesahan_intsansi", "string"},
      {Module::Ltbpr, "ltbpr_A0301", 8, "tgl_pengesahan_instansi", "date"},
      {Module::Ltbpr, "ltbpr_A0301", 13, "nama_akuntan_publik", "string", true},
      {Module::Ltbpr, "ltbpr_A05072", 7, "jml_peserta", "number"},
      {Module::Ltbpr, "ltbpr_E0100", 4, "telepon", "string"},
      {Module::Ltbpr, "ltbpr_E0202", 4, "tugas", "string", true},
      {Module::Ltbpr, "ltbpr_E0500", 3, "jml_direksi", "number"},
      {Module::Ltbpr, "ltbpr_E0500", 4, "nom_direksi", "decimal"},
      {Module::Ltbpr, "ltbpr_E0500", 5, "jml_komisaris", "number"},
      {Module::Ltbpr, "ltbpr_E0500", 6, "nom_komisaris", "decimal", true},
      {Module::Ltbpr, "ltbpr_E1100", 7, "jumlah", "decimal", true},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " #" + std::to_string(c.position));
    const TableDef* def = MapOf(c.module).Find(c.key);
    // A failed ASSERT leaves the whole test, so a missing layout also keeps the rows after it from
    // running. It has to come before the pointer is used.
    ASSERT_NE(def, nullptr);
    // Keeps the index below inside the vector. A position of 0 would pass this check and then wrap
    // around in the subtraction, so cases must count from 1.
    ASSERT_GE(def->Columns.size(), c.position);
    // Listed positions count from 1 and the vector from 0: position 4 of lbi_2018_00 reads
    // Columns[3], dati_II_bpr.
    const ColumnDef& col = def->Columns[c.position - 1];
    EXPECT_EQ(col.Name, c.name);
    EXPECT_EQ(col.Type, c.type);
    // The final field's position equals the column count, so the row for position 44 of
    // lbi_2018_00 also fixes that layout at 44 columns.
    if (c.last) {
      EXPECT_EQ(def->Columns.size(), c.position);
    }
  }
}

TEST(Layouts, TablesThatShareALineShapeListTheSameColumns) {
  const auto& lapbul = LapbulTableDefs();
  const std::vector<ColumnDef> pos = {{"flag_detail", "string"}, {"sandi_kantor", "string"}, {"sandi_pos", "string"}};
  for (const char* key : {"lbi_2018_01", "lbi_2018_01_1", "lbi_2018_02", "lbi_2018_09", "lbi_2018_10", "lbi_2018_14"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(lapbul.Lookup(key).first.Columns, pos);
  }
  EXPECT_EQ(lapbul.Lookup("lbi_2018_09_1").first.Columns, lapbul.Lookup("lbi_2018_14_1").first.Columns);

  // lbi_2018_12 is lbi_2018_11 without `jenis`.
  auto with_jenis = lapbul.Lookup("lbi_2018_11").first.Columns;
  // std::erase removes only elements equal to this name and type. If the type word differed,
  // nothing would go and the comparison would fail. The 19 columns of lbi_2018_11 become the 18 of
  // lbi_2018_12.
  std::erase(with_jenis, ColumnDef{"jenis", "string"});
  EXPECT_EQ(with_jenis, lapbul.Lookup("lbi_2018_12").first.Columns);

  // F02 is F01 with sequence_joint_account inserted 4th (a key column: a joint account has one row
  // per holder) and two frequencies as text.
  auto f01 = SlikTableDefs().Lookup("F01").first.Columns;
  // Offset 3 is the 4th position. Everything from there on moves by one, which is why suku_bunga
  // is 22nd in F01 but 23rd in F02, and operasi_data 48th and 49th.
  f01.insert(f01.begin() + 3, ColumnDef{"sequence_joint_account", "string", true});
  // Both columns are number in F01 and string in F02, so the copy is changed before the
  // comparison.
  for (auto& c : f01) {
    if (c.Name == "frekuensi_tunggakan" || c.Name == "frekuensi_restrukturisasi") c.Type = "string";
  }
  EXPECT_EQ(f01, SlikTableDefs().Lookup("F02").first.Columns);

  EXPECT_EQ(LtbprTableDefs().Lookup("ltbpr_E0201").first.Columns, LtbprTableDefs().Lookup("ltbpr_E0202").first.Columns);
}

// The counts catch additions and losses that the sampled columns miss, such as a new column at the
// end of a layout that has no row marked as last.
TEST(Layouts, EveryMapHoldsItsLayoutsAndColumns) {
  struct Case {
    Module module;
    std::size_t layouts, columns;
  };
  const std::vector<Case> cases = {
      {Module::Lapbul, 45, 568},
      {Module::Slik, 9, 273},
      {Module::Scv, 4, 55},
      {Module::Ltbpr, 22, 149},
  };
  // The grand totals are the sums of the rows: 45 + 9 + 4 + 22 = 80 layouts and 568 + 273 + 55 +
  // 149 = 1045 columns. A layout change needs its row and the total updated together.
  std::size_t all_layouts = 0, all_columns = 0;
  for (const auto& c : cases) {
    std::size_t columns = 0;
    for (const auto& [key, def] : MapOf(c.module)) columns += def.Columns.size();
    EXPECT_EQ(MapOf(c.module).size(), c.layouts);
    EXPECT_EQ(columns, c.columns);
    all_layouts += MapOf(c.module).size();
    all_columns += columns;
  }
  EXPECT_EQ(all_layouts, 80u);
  EXPECT_EQ(all_columns, 1045u);
}

// The table a key goes with, by each map's naming rule.
std::string ExpectedTable(Module m, const std::string& key) {
  switch (m) {
    case Module::Lapbul:
    case Module::Ltbpr:
      return key;
    case Module::Slik:
      // Segment codes are upper case and table names lower case, so F01 gives slik_f01.
      return "slik_" + Lower(key);
    case Module::Scv: {
      if (key == "DN") return "scv_nasabah";
      if (key == "DK") return "scv_kewajiban";
      if (key == "DSN") return "scv_simpanan";
      if (key == "DSJ") return "scv_simpanan_joint";
      // A key without a rule gives an empty name, so a new layout that names a table fails the
      // check until its pair is added here.
      return "";
    }
  }
  return "";
}

TEST(Layouts, EveryLayoutKeepsTheInvariantsOfItsMap) {
  struct Case {
    Module module;
    std::string first_column;
    // The type words allowed in this map. They differ by module: decimal2 is accepted only for
    // Lapbul and decimalkoma only for Slik.
    std::set<std::string> words;
  };
  const std::vector<Case> cases = {
      {Module::Lapbul, "flag_detail", {"string", "number", "decimal", "decimal2", "date"}},
      {Module::Slik, "flag_detail", {"string", "number", "decimalkoma", "date"}},
      {Module::Scv, "detail", {"string", "number", "decimal", "date"}},
      {Module::Ltbpr, "flag_detail", {"string", "number", "decimal", "date"}},
  };
  for (const auto& c : cases) {
    for (const auto& [key, def] : MapOf(c.module)) {
      SCOPED_TRACE(key);
      // Compares addresses, not content: Find must lead to the very entry that the walk visits.
      EXPECT_EQ(MapOf(c.module).Find(key), &def);
      EXPECT_EQ(def.Table, ExpectedTable(c.module, key));
      // Some layouts have no columns, lbi_2018_00_13 for one, and front() on an empty vector is
      // undefined.
      if (def.Columns.empty()) continue;
      EXPECT_EQ(def.Columns.front(), (ColumnDef{c.first_column, "string"}));
      std::set<std::string> names;
      for (const auto& col : def.Columns) {
        EXPECT_TRUE(c.words.contains(col.Type)) << col.Name << " " << col.Type;
        // insert().second is false when the name is already in the set. Names are lower-cased
        // first because row matching ignores case, so two columns differing only in case would
        // claim the same row column.
        EXPECT_TRUE(names.insert(Lower(col.Name)).second) << "duplicate " << col.Name;
      }
    }
  }
}

TEST(Layouts, RareTypeWordsOccurOnlyInTheirListedColumns) {
  // Collected as key.column, for example F01.suku_bunga, so a failure names the layout too.
  // Walking one map per word is enough, since the word sets in the test before rule out decimal2
  // outside Lapbul and decimalkoma outside Slik.
  std::set<std::string> decimal2, decimalkoma;
  for (const auto& [key, def] : LapbulTableDefs())
    for (const auto& c : def.Columns)
      if (c.Type == "decimal2") decimal2.insert(key + "." + c.Name);
  for (const auto& [key, def] : SlikTableDefs())
    for (const auto& c : def.Columns)
      if (c.Type == "decimalkoma") decimalkoma.insert(key + "." + c.Name);
  EXPECT_EQ(decimal2,
            (std::set<std::string>{"lbi_2018_00_7.suku_bunga", "lbi_2018_04.suku_bunga", "lbi_2018_05.suku_bunga",
                                   "lbi_2018_06.suku_bunga", "lbi_2018_06.bagian_dijamin", "lbi_2018_11.suku_bunga",
                                   "lbi_2018_12.suku_bunga", "lbi_2018_13.suku_bunga", "lbi_2018_18.suku_bunga"}));
  EXPECT_EQ(decimalkoma, (std::set<std::string>{"F01.suku_bunga", "F02.suku_bunga", "F06.suku_bunga"}));
}

TEST(Lookup, KeysAreExactInLetterCase) {
  struct Case {
    Module module;
    std::string key;
    bool present;
    // Separate from present because a key can exist without columns: lbi_2018_00_13 is found but
    // empty, while lbi_2018_00_14 is not in the map at all.
    bool has_columns;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {Module::Lapbul, "lbi_2018_01", true, true},
      {Module::Lapbul, "LBI_2018_01", false, false},
      {Module::Lapbul, "lbi_2018_00_13", true, false},
      {Module::Lapbul, "lbi_2018_00_19", true, false},
      {Module::Lapbul, "lbi_2018_00_14", false, false},
      {Module::Lapbul, "", false, false},
      {Module::Slik, "F01", true, true},
      {Module::Slik, "f01", false, false},
      {Module::Slik, "slik_f01", false, false},
      {Module::Scv, "DSN", true, true},
      {Module::Scv, "dsn", false, false},
      {Module::Scv, "scv_simpanan", false, false},
      {Module::Ltbpr, "ltbpr_A0301", true, true},
      {Module::Ltbpr, "ltbpr_a0301", false, false},
      {Module::Ltbpr, "ltbpr_A0305", false, false},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // Lookup hands back an empty TableDef for an absent key where Find gives null. The flag, not
    // an empty column list, therefore tells whether the key exists.
    auto [def, present] = MapOf(c.module).Lookup(c.key);
    EXPECT_EQ(present, c.present);
    EXPECT_EQ(MapOf(c.module).Find(c.key) != nullptr, c.present);
    EXPECT_EQ(!def.Columns.empty(), c.has_columns);
    if (!c.present) {
      EXPECT_EQ(def, TableDef{});
    }
  }
}

TEST(Lookup, ColumnsMatchRowColumnsWithoutRegardToCase) {
  const TableDef& bpr = LapbulTableDefs().Lookup("lbi_2018_00").first;
  ASSERT_NE(bpr.FindColumn("ti_npwp"), nullptr);
  // The search ignores case, but the column found keeps the spelling of the layout.
  EXPECT_EQ(bpr.FindColumn("ti_npwp")->Name, "TI_NPWP");
  EXPECT_EQ(bpr.FindColumn("DATI_II_BPR")->Name, "dati_II_bpr");
  EXPECT_EQ(bpr.FindColumn("ti_npwp_x"), nullptr);
  EXPECT_EQ(bpr.FindColumn("id"), nullptr);

  struct Case {
    std::string key;
    std::vector<std::string> row;
    // One entry for each layout column, holding the index of its match in the row. In the first
    // case the layout's first column is found at row index 2 (Flag_Detail) and its fourth at 1
    // (JENIS_MODAL), the third has no match, and the row's id is left out.
    std::vector<std::optional<std::size_t>> want;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"lbi_2018_00_6",
       {"id", "JENIS_MODAL", "Flag_Detail", "jenis"},
       {2, 3, std::nullopt, 1}},
      {"lbi_2018_00_8", {}, {std::nullopt, std::nullopt}},
      {"lbi_2018_00_13", {"id", "flag_detail", "path"}, {}},
      // The first of two spellings wins.
      {"lbi_2018_00_8", {"sandi_pos", "FLAG_DETAIL", "flag_detail"}, {1, 0}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(MatchColumns(LapbulTableDefs().Lookup(c.key).first, c.row), c.want);
  }
  // The row is all lower case and in another order than the layout. The results are indexed by
  // layout position less one, so dati_II_bpr, listed 4th, is at[3], and its value 3 is the place
  // in this row.
  const std::vector<std::string> lower_row = {"ti_status", "ti_npwp", "ti_nama", "dati_ii_bpr"};
  auto at = MatchColumns(bpr, lower_row);
  EXPECT_EQ(at[3], 3u);   // dati_II_bpr
  EXPECT_EQ(at[28], 0u);  // TI_status
  EXPECT_EQ(at[29], 1u);  // TI_NPWP
  EXPECT_EQ(at[30], 2u);  // TI_nama
}

// Unlike Find, which wants the exact key, this search takes a code or a table name in either case:
// f06 and SLIK_F02 both succeed. The whole name must fit, so slik_f01_x finds nothing.
TEST(Lookup, SlikGridFindsTheSegmentByTableOrCode) {
  struct Case {
    std::string table;
    std::string want_key;  // empty: no layout
  };
  const std::vector<Case> cases = {
      {"slik_f01", "F01"}, {"SLIK_F02", "F02"}, {"Slik_K01", "K01"}, {"f06", "F06"},
      {"M01", "M01"},      {"slik_x99", ""},    {"slik_", ""},       {"", ""},
      {"slik_f01_x", ""},  {"obx_cr_006", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    const TableDef* def = FindSlikLayoutForTable(c.table);
    if (c.want_key.empty()) {
      EXPECT_EQ(def, nullptr);
    } else {
      // Comparing with the map's own entry shows that the layout is shared, not copied.
      EXPECT_EQ(def, SlikTableDefs().Find(c.want_key));
    }
  }
}

// The two helpers treat unknown names differently. SlikSegmentCode derives the code from the text,
// so slik_z07 gives Z07 though no such segment is listed, while ScvFileCode returns an empty
// string for a name it does not know, including a known one in upper case.
TEST(Lookup, WritersPairTablesWithTheirCodes) {
  // clang-format off
  const std::vector<std::pair<std::string, std::string>> slik = {
      {"slik_a01", "A01"}, {"slik_f02", "F02"}, {"slik_m01", "M01"}, {"slik_z07", "Z07"}, {"f01", "F01"}};
  for (const auto& [table, code] : slik) EXPECT_EQ(SlikSegmentCode(table), code) << table;

  const std::vector<std::pair<std::string, std::string>> scv = {
      {"scv_nasabah", "DN"},         {"scv_kewajiban", "DK"}, {"scv_simpanan", "DSN"},
      {"scv_simpanan_joint", "DSJ"}, {"SCV_NASABAH", ""},     {"scv_other", ""},
  };
  // clang-format on
  for (const auto& [table, code] : scv) EXPECT_EQ(ScvFileCode(table), code) << table;
}

TEST(SlikSegments, NineInWalkOrderEachWithItsLayoutKeysAndBackupGroup) {
  struct Case {
    std::string code, table;
    // Compared as a vector, so the order of the key columns counts as well as their names.
    std::vector<std::string> keys;
    // False only for A01, in line with the slik backup group, which leaves slik_a01 out.
    bool backed_up;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"F01", "slik_f01", {"no_rekening"}, true},
      {"F02", "slik_f02", {"no_rekening", "sequence_joint_account"}, true},
      {"F06", "slik_f06", {"no_rekening"}, true},
      {"D01", "slik_d01", {"cif"}, true},
      {"D02", "slik_d02", {"cif"}, true},
      {"P01", "slik_p01", {"no_identitas_penjamin", "no_rekening"}, true},
      {"M01", "slik_m01", {"no_identitas", "cif"}, true},
      {"K01", "slik_k01", {"cif"}, true},
      {"A01", "slik_a01", {"kode_register_agunan", "no_rekening"}, false},
  };
  // clang-format on
  const auto& segs = SlikSegments();
  // Must stop the test on a size mismatch, because the loop indexes segs by the positions of
  // cases.
  ASSERT_EQ(segs.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.code);
    EXPECT_EQ(segs[i].Code, c.code);
    EXPECT_EQ(segs[i].Table, c.table);
    EXPECT_EQ(segs[i].Layout, SlikTableDefs().Find(c.code));
    EXPECT_EQ(segs[i].KeyColumns(), c.keys);
    EXPECT_EQ(segs[i].BackedUp, c.backed_up);
    // Code and table name must both lead to the element of this same list, so the address is
    // compared and not the fields.
    EXPECT_EQ(FindSlikSegment(c.code), &segs[i]);
    EXPECT_EQ(FindSlikSegment(c.table), &segs[i]);
  }
  // Segment search is exact in letter case, unlike FindSlikLayoutForTable, which accepts f06.
  EXPECT_EQ(FindSlikSegment("d01"), nullptr);
  EXPECT_EQ(FindSlikSegment("slik_keuangan"), nullptr);
  EXPECT_EQ(FindSlikSegment(""), nullptr);
}

// A debtor is unchanged when every field of its record but the record's own
// marks (flag, key, operation) equals last month's; no other segment tracks changes.
TEST(SlikSegments, DebtorsTrackEveryFieldButFlagKeyAndOperation) {
  for (const auto& seg : SlikSegments()) {
    SCOPED_TRACE(seg.Code);
    // Stays empty for segments other than D01 and D02, so the comparison below also proves that
    // those track nothing.
    std::vector<std::string> want;
    if (seg.Code == "D01" || seg.Code == "D02")
      for (const auto& c : seg.Layout->Columns)
        if (c.Name != "flag_detail" && c.Name != "cif" && c.Name != "operasi_data") want.push_back(c.Name);
    EXPECT_EQ(seg.TrackedColumns(), want);
  }
  const auto d01 = FindSlikSegment("D01")->TrackedColumns();
  ASSERT_EQ(d01.size(), 36u);
  EXPECT_EQ(d01.front(), "jenis_identitas");
  EXPECT_EQ(d01.back(), "kode_kantor_cabang");
  // D02 has 31 columns; without flag_detail, cif and operasi_data 28 remain.
  EXPECT_EQ(FindSlikSegment("D02")->TrackedColumns().size(), 28u);
}

// The change detection compares a tracked field by value when the definition
// says it holds a number: by its type word, or as an amount written as text.
TEST(SlikSegments, TrackedAmountsCompareByValue) {
  // Both columns carry the type word string in D01, so the word alone would have them compared as
  // text; the layout has to mark them as amounts.
  EXPECT_EQ(FindSlikSegment("D01")->TrackedByValue(),
            (std::vector<std::string>{"penghasilan_kotor", "jumlah_tanggungan"}));
  EXPECT_TRUE(FindSlikSegment("D02")->TrackedByValue().empty());
  // With no such mark, the type word decides: the four numeric words compare by value, string and
  // date do not.
  for (const auto type : {kTypeNumber, kTypeDecimal, kTypeDecimal2, kTypeDecimalKoma})
    EXPECT_TRUE((ColumnDef{"x", std::string(type)}).ComparedByValue()) << type;
  for (const auto type : {kTypeString, kTypeDate})
    EXPECT_FALSE((ColumnDef{"x", std::string(type)}).ComparedByValue()) << type;
}

TEST(Json, UsesTheLayoutKeys) {
  const TableDef def{"lbi_2018_00_15", {{"flag_detail", "string"}, {"nominal", "decimal"}}};
  const auto want = nlohmann::json::parse(R"({"table":"lbi_2018_00_15","columns":[
      {"name":"flag_detail","type":"string"},{"name":"nominal","type":"decimal"}]})");
  // Checks writing against fixed JSON, and the next line reads that JSON back, so a key renamed in
  // both directions at once is still noticed.
  EXPECT_EQ(nlohmann::json(def), want);
  EXPECT_EQ(want.get<TableDef>(), def);
}

}  // namespace
}  // namespace tarvik::tablemap
