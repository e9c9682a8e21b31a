// Steps 2 and 3 where one pass over a form does the work of several: what a
// rule or a booking reads must be what the rules and bookings before it left.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/internal/service/lapbul/update2/update_steps_fixture.h"

namespace tarvik::service::lapbul {
namespace {

TEST_F(UpdateStepsTest, CleanUpRulesSeeWhatEarlierRulesOfTheirFormWrote) {
  struct Case {
    const char* what;
    std::string seed;
    std::string read;
    const char* want;
    const char* want_again;  // after a second run
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"the net amount counts the restructuring reserve the same pass cleared",
       "INSERT INTO " + T("06") +
           " (no_rekening, status_restrukturisasi, baki_debet, cad_kerugian_restruk, ckpn_dalam_rangka_restruk) "
           "VALUES ('R1', 10, 1000, 100, 7), ('R2', 1, 1000, 100, 7)",
       "SELECT GROUP_CONCAT(CONCAT_WS('/', no_rekening, COALESCE(cad_kerugian_restruk, 'null'), "
       "COALESCE(ckpn_dalam_rangka_restruk, 'null'), baki_debet_netto) ORDER BY no_rekening) FROM " +
           T("06") + " WHERE no_rekening LIKE 'R%'",
       "R1/null/null/1000.00,R2/100.00/7.00/900.00", "R1/null/null/1000.00,R2/100.00/7.00/900.00"},
      {"a guaranteed share of 0 becomes 100 only with a guarantor; none clears it; an unknown one keeps it",
       "INSERT INTO " + T("06") +
           " (no_rekening, gol_penjamin, bagian_dijamin) VALUES ('G1', '874', 0), ('G2', '000', 0), ('G3', NULL, 0)",
       "SELECT GROUP_CONCAT(CONCAT_WS('/', no_rekening, COALESCE(bagian_dijamin, 'null')) ORDER BY no_rekening) FROM " +
           T("06") + " WHERE no_rekening LIKE 'G%'",
       "G1/100.00,G2/null,G3/0.00", "G1/100.00,G2/null,G3/0.00"},
      // Capped to 0 in the first run, the blocked amount then clears the reason.
      {"the blocking reason is judged on the blocked amount before it is capped",
       "INSERT INTO " + T("11") +
           " (no_rekening, nominal, nominal_yg_diblokir, alasan_diblokir) VALUES ('S1', 0, 5, 'x'), "
           "('S2', 30, 0, 'y'), ('S3', 30, 10, 'z')",
       "SELECT GROUP_CONCAT(CONCAT_WS('/', no_rekening, nominal_yg_diblokir, COALESCE(alasan_diblokir, 'null')) "
       "ORDER BY no_rekening) FROM " +
           T("11"),
       "S1/0.00/x,S2/0.00/null,S3/10.00/z", "S1/0.00/null,S2/0.00/null,S3/10.00/z"},
      {"an unknown quality leaves the interest fields",
       "INSERT INTO " + T("06") +
           " (no_rekening, kualitas, pbyad, tgk_bunga, pend_bunga_dlm_p) VALUES ('Q0', NULL, 12, 40, 7)",
       "SELECT CONCAT_WS('/', pbyad, pend_bunga_dlm_p) FROM " + T("06") + " WHERE no_rekening = 'Q0'", "12.00/7.00",
       "12.00/7.00"},
      // More rows change than are rewritten one by one: the whole form in one pass.
      {"a large form whose every row changes",
       "INSERT INTO " + T("12") +
           " (no_rekening, nominal, nominal_yg_diblokir, alasan_diblokir) SELECT CONCAT('T', seq), 10, "
           "IF(seq % 2 = 0, 0, 20), 'r' FROM seq_1_to_20500",
       "SELECT CONCAT_WS('/', SUM(nominal_yg_diblokir), COUNT(alasan_diblokir), COUNT(*)) FROM " + T("12"),
       "102500.00/10250/20500", "102500.00/10250/20500"},
  };
  // clang-format on
  for (const auto& c : cases) Exec(c.seed);
  auto& db = *bank->dbs.main;
  for (int run = 1; run <= 2; ++run) {
    ASSERT_TRUE(ApplyPenyesuaian(ctx));
    for (const auto& c : cases) {
      EXPECT_EQ(Text(db, c.read), run == 1 ? c.want : c.want_again) << c.what << ", run " << run;
    }
  }
}

TEST_F(UpdateStepsTest, LoanReconciliationsOfOneScanBookAsOneAfterAnother) {
  // Office 002: the balance and the impairment both differ and both land on
  // L8 (below its plafond; largest impairment). Office 003 agrees. Office 004
  // has two loans of the same balance: one is booked, once. Office 005 has no
  // impairment on any loan: one of them takes it.
  Ledger("01", "002", "1104010100", 1800);
  Ledger("01", "002", "1104020000", 50);
  Ledger("01", "003", "1104010100", 500);
  Ledger("01", "004", "1104010100", 250);
  Ledger("01", "005", "1104020000", 30);
  Exec("INSERT INTO " + T("06") +
       " (sandi_kantor, no_rekening, baki_debet, plafond_awal, cad_kerugian_penurunan) VALUES "
       "('002', 'L9', 900, 900, 10), ('002', 'L8', 800, 1000, 20), ('003', 'M1', 500, 600, 0), "
       "('004', 'N1', 100, 100, 0), ('004', 'N2', 100, 100, 0), ('005', 'P1', 100, 200, NULL), "
       "('005', 'P2', 100, 200, NULL)");
  auto& db = *bank->dbs.main;
  for (int run = 1; run <= 2; ++run) {
    ASSERT_TRUE(PerbaikanDataSelisih(ctx));
    EXPECT_EQ(Text(db, "SELECT SUM(baki_debet) FROM " + T("06") + " WHERE sandi_kantor = '004'"), "250.00");
    EXPECT_EQ(Text(db, "SELECT COUNT(*) FROM " + T("06") + " WHERE baki_debet = 150"), "1") << "run " << run;
    EXPECT_EQ(Text(db,
                   "SELECT GROUP_CONCAT(CONCAT_WS('/', no_rekening, baki_debet, cad_kerugian_penurunan) "
                   "ORDER BY no_rekening) FROM " +
                       T("06") + " WHERE sandi_kantor IN ('002', '003')"),
              "L8/900.00/40.00,L9/900.00/10.00,M1/500.00/0.00")
        << "run " << run;
    auto page = audit->GetAdjustments("LAPBUL", "202610", kPrefix, "", 100, 0);
    std::vector<std::string> got;
    for (const auto& e : page.entries)
      got.push_back(e.RecordID + " " + e.FieldName + " " + e.NilaiAwal + ">" + e.NilaiBaru);
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got.size(), 4u) << "run " << run;
    EXPECT_EQ(got[0], "rek:L8, ktr:002 baki_debet 800.00>900.00");
    EXPECT_EQ(got[1], "rek:L8, ktr:002 cad_kerugian_penurunan 20.00>40.00");
    EXPECT_TRUE(got[2] == "rek:N1, ktr:004 baki_debet 100.00>150.00" ||
                got[2] == "rek:N2, ktr:004 baki_debet 100.00>150.00")
        << got[2];
    EXPECT_TRUE(got[3] == "rek:P1, ktr:005 cad_kerugian_penurunan 0.00>30.00" ||
                got[3] == "rek:P2, ktr:005 cad_kerugian_penurunan 0.00>30.00")
        << got[3];
    EXPECT_EQ(Text(db, "SELECT SUM(cad_kerugian_penurunan) FROM " + T("06") + " WHERE sandi_kantor = '005'"), "30.00");
  }
}

// The booking adds the difference to the largest row of the office with the
// chosen row's account. A loan chosen below its plafond may share its account
// with a larger loan at its plafond, which then takes the difference while
// the entry shows the chosen loan's value; with or without an index on the
// account, the same rows take the same amounts.
TEST_F(UpdateStepsTest, LoanBookingsFindTheKeyedRowWithOrWithoutAnAccountIndex) {
  auto& db = *bank->dbs.main;
  for (bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "account index" : "no account index");
    for (const char* t : {"01", "06", "11"}) Exec("DELETE FROM " + T(t));
    if (indexed) {
      for (const char* t : {"06", "11"}) Exec("ALTER TABLE " + T(t) + " ADD INDEX idx_test_rek (no_rekening)");
    }
    Ledger("01", "002", "1104010100", 2000);
    Ledger("01", "003", "1104010100", 1100);
    Ledger("01", "002", "2102010100", 1000);
    // 002: L7 is below its plafond, so chosen; its account's larger row (at
    // its plafond) takes the difference. 003: the chosen loan is its
    // account's largest row. Savings: the office's largest row, its account
    // shared with a smaller row.
    Exec("INSERT INTO " + T("06") +
         " (sandi_kantor, no_rekening, baki_debet, plafond_awal) VALUES ('002', 'L7', 700, 1000), "
         "('002', 'l7 ', 950, 900), ('002', 'L9', 200, 200), ('003', 'M1', 600, 800), ('003', 'M2', 300, 300)");
    Exec("INSERT INTO " + T("11") +
         " (sandi_kantor, no_rekening, nominal) VALUES ('002', 'S1', 600), ('002', 'S1', 100), ('002', 'S2', 200)");
    for (int run = 1; run <= 2; ++run) {
      ASSERT_TRUE(PerbaikanDataSelisih(ctx));
      EXPECT_EQ(
          Text(db, "SELECT GROUP_CONCAT(CONCAT_WS('/', sandi_kantor, no_rekening, baki_debet) ORDER BY id) FROM " +
                       T("06")),
          "002/L7/700.00,002/l7 /1100.00,002/L9/200.00,003/M1/800.00,003/M2/300.00")
          << "run " << run;
      EXPECT_EQ(Text(db, "SELECT GROUP_CONCAT(CONCAT_WS('/', no_rekening, nominal) ORDER BY id) FROM " + T("11")),
                "S1/700.00,S1/100.00,S2/200.00")
          << "run " << run;
      auto page = audit->GetAdjustments("LAPBUL", "202610", kPrefix, "", 100, 0);
      std::vector<std::string> got;
      for (const auto& e : page.entries) got.push_back(e.RecordID + " " + e.NilaiAwal + ">" + e.NilaiBaru);
      std::sort(got.begin(), got.end());
      // The entries of both rounds stay in the log: each booking once per round.
      std::vector<std::string> want;
      for (int round = 0; round <= (indexed ? 1 : 0); ++round) {
        for (const char* e :
             {"rek:L7, ktr:002 700.00>850.00", "rek:M1, ktr:003 600.00>800.00", "rek:S1, ktr:002 600.00>700.00"}) {
          want.push_back(e);
        }
      }
      std::sort(want.begin(), want.end());
      EXPECT_EQ(got, want) << "run " << run;
    }
    if (indexed) {
      for (const char* t : {"06", "11"}) Exec("ALTER TABLE " + T(t) + " DROP INDEX idx_test_rek");
    }
  }
}

TEST_F(UpdateStepsTest, CollateralValuesMatchAccountsAsTheServerCompares) {
  Exec("INSERT INTO " + T("06") +
       " (no_rekening, nilai_agun_liquid, nilai_agun_non_liquid) VALUES ('K1', 0, 0), ('K2', 7, 7), ('K3', 5, 0), "
       "('K4', NULL, 1)");
  Exec("INSERT INTO " + T("06_1") +
       " (no_rekening, nilai_yg_diperhtngkan_liq, nilai_yg_dperhtngkan_non_liq) VALUES ('k1 ', 10, NULL), "
       "('K1', 2.5, 4), ('K3', 5, NULL), ('K4', NULL, NULL)");
  auto& db = *bank->dbs.main;
  for (int run = 1; run <= 2; ++run) {
    ASSERT_TRUE(PerbaikanDataSelisih(ctx));
    EXPECT_EQ(Text(db,
                   "SELECT GROUP_CONCAT(CONCAT_WS('/', no_rekening, nilai_agun_liquid, nilai_agun_non_liquid) "
                   "ORDER BY no_rekening) FROM " +
                       T("06")),
              "K1/12.50/4.00,K2/7.00/7.00,K3/5.00/0.00,K4/0.00/0.00")
        << "run " << run;
  }
}

}  // namespace
}  // namespace tarvik::service::lapbul
