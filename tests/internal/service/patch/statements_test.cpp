// The patch's statement lists: every statement runs on a fresh database and again
// on the result, and they make every template the modules make reports from.
#include "internal/service/patch/statements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/service/core_tables.h"
#include "internal/service/ltbpr/ltbpr_tables.h"
#include "internal/service/obox/obox_tables.h"
#include "internal/service/scv/scv_tables.h"
#include "tests/support/testdb.h"

namespace tarvik {
namespace {

namespace patch = service::patch;

// A report is made by copying its module's templates from the main database: each
// one must be made by the patch on a bank that has none of them, or "Buat laporan"
// fails on a fresh installation. (LAPBUL's and SLIK's templates are the core
// banking system's tables, made by its own installer, and are not checked here.)
TEST(PatchStatements, EveryTemplateAReportIsMadeFromExistsAfterThePatch) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  for (const char* t : {"lbi_2018_06", "lbi_2018_09", "lbi_2018_12"})
    ASSERT_TRUE(dbs.main->Exec(std::string("CREATE TABLE ") + t + " (id INT(11) NOT NULL, flag_detail VARCHAR(3))"));
  for (auto stmt : patch::MasterStatements(dbs.main_name, false, false)) {
    // The add-column statements may meet their column; every template statement runs.
    (void)dbs.main->Exec(std::string(stmt));
  }
  const std::pair<const char*, const service::report::Lifecycle*> modules[] = {
      {"OBOX", &service::obox::OboxLifecycle()},
      {"LTBPR", &service::ltbpr::LtbprLifecycle()},
      {"SCV", &service::scv::ScvLifecycle()},
  };
  for (const auto& [module, lc] : modules) {
    ASSERT_FALSE(lc->Spec().table_set.empty()) << module;
    for (const auto& t : lc->Spec().table_set) {
      auto row = dbs.main->QueryRow(
          "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = ? AND table_name = ?", dbs.main_name, t);
      ASSERT_TRUE(row && *row) << t;
      EXPECT_EQ((**row)[0].AsInt(), 1) << module << " template " << t << " is not made by the patch";
    }
  }
}

TEST(PatchStatements, MasterListNamesTheMainDatabaseAndRepeatsTheOboxStatements) {
  auto list = patch::MasterStatements("bank_x", true, true);
  EXPECT_EQ(list.front(), "CREATE DATABASE IF NOT EXISTS `bank_x_pelaporan`");
  for (const auto& s : list) EXPECT_EQ(s.find("__TARGET_DB__"), std::string::npos) << s;

  // The module list runs every OBOX statement again, so the entry book and the
  // mapping seeds come back whatever the existence checks gave.
  auto module = patch::ModuleTemplateStatements();
  const auto all_obox = patch::OboxStatements();
  std::vector<std::string_view> obox(module.begin() + 155, module.begin() + 155 + all_obox.size());
  EXPECT_EQ(obox, all_obox);
  EXPECT_EQ(obox.front(), "DROP TABLE IF EXISTS obx_cr_006");
  EXPECT_EQ(obox[8], patch::EntryBookStatements()[0]);
  EXPECT_EQ(obox.back(), patch::MappingStatements().back());
}

// A statement may fail only where its object is already there: the add-column and
// add-key statements of the base list on a database that has them.
bool DuplicateError(const std::string& stmt, const std::string& error) {
  bool alter = stmt.rfind("ALTER", 0) == 0 || stmt.rfind("alter", 0) == 0;
  bool dup =
      error.find("Duplicate column") != std::string::npos || error.find("Multiple primary key") != std::string::npos;
  return alter && dup;
}

TEST(PatchStatements, EveryStatementRunsOnAFreshDatabaseTwice) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  // The three LAPBUL templates that the base list alters belong to the core-banking system.
  for (const char* t : {"lbi_2018_06", "lbi_2018_09", "lbi_2018_12"}) {
    ASSERT_TRUE(dbs.main->Exec(std::string("CREATE TABLE ") + t + " (id INT(11) NOT NULL, flag_detail VARCHAR(3))"));
  }

  auto core = service::CoreStatements(dbs.main_name + "_pelaporan");
  auto master = patch::MasterStatements(dbs.main_name, false, false);
  std::vector<std::string> all(core.begin(), core.end());
  all.insert(all.end(), master.begin(), master.end());

  for (int pass = 1; pass <= 2; ++pass) {
    for (const auto& stmt : all) {
      auto r = dbs.main->Exec(stmt);
      if (!r) {
        EXPECT_TRUE(DuplicateError(stmt, r.error().Message())) << "pass " << pass << ": " << stmt << "\n"
                                                               << r.error().Message();
      }
    }
  }

  struct Want {
    const char* table;
    int rows;
  };
  // clang-format off
  const std::vector<Want> wants = {
      {"obx_mapping", 28},
      {"obx_entry_buku", 0},
      {"obx_unstructured", 0},
      {"scv_ref_alasan_blokir", 3},
      {"scv_ref_fraud", 2},
      {"scv_ref_gol_nasabah", 163},
      {"scv_ref_hub_dgn_bank", 8},
      {"scv_ref_hub_pihak_terkait", 7},
      {"scv_ref_jenis_agunan", 3},
      {"scv_ref_jenis_identitas", 4},
      {"scv_ref_jenis_kewajiban", 6},
      {"scv_ref_jenis_simpanan", 2},
      {"scv_ref_jenis_tingkat_bunga", 3},
      {"scv_ref_kategori_tingkat_bunga", 2},
      {"scv_ref_kategori_usaha", 4},
      {"scv_ref_kewarnageraan", 2},
      {"scv_ref_klasifikasi_rekening", 3},
      {"scv_ref_kolektibilitas", 6},
      {"scv_ref_kotakab", 552},
      {"scv_ref_status_dana", 6},
      {"scv_ref_tingkat_bunga_lps", 156},
      {"scv_nasabah", 0},
      {"ltbpr_A0304", 2},
      {"ltbpr_A0304_ref", 2},
      {"ltbpr_E0500_ref", 13},
      {"ltbpr_E0600_ref", 5},
      {"ltbpr_E0800_ref", 5},
      {"ltbpr_E0900_ref", 3},
      {"ltbpr_ref_jenis_produk", 8},
      {"ltbpr_ref_lembaga", 3},
      {"ltbpr_F0000", 0},
      {"lbi_2018_00_21", 0},
  };
  // clang-format on
  for (const auto& w : wants) {
    auto row = dbs.main->QueryRow(std::string("SELECT COUNT(*) FROM ") + w.table);
    ASSERT_TRUE(row && *row) << w.table;
    EXPECT_EQ((**row)[0].AsInt(), w.rows) << w.table;
  }
}

TEST(PatchStatements, SeedRowsKeepTheirExactTexts) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  for (const auto& list : {patch::MappingStatements(), patch::ScvStatements(), patch::LtbprStatements()}) {
    for (auto stmt : list) {
      if (stmt.rfind("DROP", 0) == 0 || stmt.find("obx_cr_") != std::string_view::npos) continue;
      ASSERT_TRUE(dbs.main->Exec(stmt)) << stmt;
    }
  }
  struct Case {
    const char* sql;
    const char* want;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"SELECT CONCAT('[', deskripsi, ']') FROM obx_mapping WHERE id = 20",
       "[     1. Melampaui jangka waktu 1 s.d. 3 tahun sejak pengambilalihan sebesar nilai tercatat pada laporan "
       "posisi keuangan BPR -/]"},
      {"SELECT CONCAT('[', deskripsi, ']') FROM obx_mapping WHERE id = 18", "[Goodwill - / ]"},
      {"SELECT kode_perk FROM obx_mapping WHERE id = 27", "10501,10502,10503"},
      {"SELECT CONCAT(kode, '|', IFNULL(value_pqa, 'NULL')) FROM scv_ref_kotakab WHERE id = 46", "0500|0500"},
      {"SELECT CONCAT(kode, '|', IFNULL(value_pqa, 'NULL')) FROM scv_ref_kotakab WHERE kode = '5500'", "5500|NULL"},
      {"SELECT kode FROM scv_ref_kotakab WHERE id = 551", "8491"},
      {"SELECT deskripsi FROM scv_ref_gol_nasabah WHERE kode = '1010'",
       "Penduduk - Sektor Pemerintah - Pemerintah Daerah- Provinsi"},
      {"SELECT COUNT(*) FROM scv_ref_gol_nasabah WHERE id IN (144, 145)", "0"},
      {"SELECT COUNT(*) FROM scv_ref_gol_nasabah WHERE value_pqa IS NOT NULL", "19"},
      {"SELECT CONCAT(kode, '|', value_pqa) FROM scv_ref_hub_dgn_bank WHERE id = 8", "n|N"},
      {"SELECT CONCAT(periode_awal, '|', bpr) FROM scv_ref_tingkat_bunga_lps WHERE id = 155", "2005-09-22|15.50"},
      {"SELECT CONCAT(periode_akhir, '|', umum) FROM scv_ref_tingkat_bunga_lps WHERE id = 500", "2030-12-31|4.00"},
      {"SELECT CONCAT('[', deskripsi, ']') FROM ltbpr_ref_jenis_produk WHERE kode = '01'", "[Produk dasar ]"},
      {"SELECT CONCAT(flag_detail, '|', kode_komponen, '|', jenis) FROM ltbpr_A0304 WHERE id = 2", "D01|03003|R"},
      {"SELECT deskripsi FROM ltbpr_E0600_ref WHERE id = 2",
       "Rasio gaji anggota Direksi yang tertinggi (a) dan  gaji anggota Direksi yang terendah (b)"},
      {"SELECT jml_peg_tdk_tetap FROM ltbpr_E0800_ref WHERE id = 5", "0"},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto row = dbs.main->QueryRow(c.sql);
    ASSERT_TRUE(row && *row) << c.sql;
    EXPECT_EQ((**row)[0].Text(), c.want) << c.sql;
  }
}

}  // namespace
}  // namespace tarvik
