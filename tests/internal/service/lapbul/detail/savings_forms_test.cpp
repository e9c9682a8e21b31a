/*
 * Checks the savings form 11 and the deposit form 12, together with helpers for customer fields,
 * text and dates that need no database. A form test adds accounts to the core tables and balances
 * to the month's source, runs the job on its own demo bank and reads the form's table back. The
 * source depends on the generation: a history table in Gen2, a table for the single day in Gen1.
 * Several tests use many rows or widely spread ids, because reading in parts and writing through
 * several writers must not lose, repeat or reorder rows. The last ones cover the cache of loaded
 * values and the reading of costs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/service/lapbul/deposit_asset_workers.h"
#include "tests/internal/service/lapbul/detail/detail_bank.h"
#include "tools/demobank/lapbul_savings.h"

namespace tarvik::service::lapbul {
namespace {

using testsupport::DetailBank;
using testsupport::Num;

// Order of precedence for the identity number: for kind 1 the business owner's identity if
// flagged, then the npwp, while kind 0 keeps the customer's own even when the flag is set and both
// other numbers are present. Punctuation and blanks are removed from whichever is chosen.
TEST(CustomerFields, RulesOfSavingsAndDeposits) {
  struct Case {
    const char* name;
    CustomerInput in;
    CustomerSettings s;
    CustomerFields want;
  };
  // The first settings keep their defaults; the second switch on both options and give the
  // identity to use for a customer without one. That is why two customers without identity data
  // expect different runs of zeros, twelve digits in one case and sixteen in the other.
  CustomerSettings plain;
  CustomerSettings both{true, true, "0000000000000000"};
  // clang-format off
  const Case cases[] = {
      {"kind 1 with npwp reports the npwp",
       {"C-01", "", "3404.01", "12.345", "1", false, "", "3", "871", "", "sedang"},
       plain,
       {"C01", "12345", "11", "870", "2"}},
      {"business-owner identity wins over npwp",
       {"C01", "", "3404", "12.345", "1", true, "OWN-9", "1", "", "", "X"},
       plain,
       {"C01", "OWN9", "12", "875", "X"}},
      {"kind 0 keeps its own identity",
       {"C01", "", "3404 01", "99", "0", true, "OWN", "12", "873", "", ""},
       plain,
       {"C01", "340401", "12", "873", "1"}},
      {"no identity data gives the form's zeros",
       {"C01", "", "", "", "0", false, "", "", "", "", "tinggi"},
       plain,
       {"C01", "000000000000", "20", "875", "3"}},
      {"settings take the bureau number and the customer's group",
       {"C01", "SLIK-7", "", "", "", false, "", "2", "874", "871", "Rendah"},
       both,
       {"SLIK7", "0000000000000000", "20", "870", "1"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    // The cases also fix the code mappings. Relation 3 becomes 11, 1 becomes 12, 2 and empty
    // become 20, and 12 stays. Group 871 becomes 870, empty becomes 875, and 873 stays. Risk
    // Rendah or empty gives 1, sedang 2, tinggi 3, and an unknown X passes unchanged.
    auto got = MakeCustomerFields(c.in, c.s);
    EXPECT_EQ(got.nomor_cif, c.want.nomor_cif) << c.name;
    EXPECT_EQ(got.no_identitas, c.want.no_identitas) << c.name;
    EXPECT_EQ(got.hub_dengan_bank, c.want.hub_dengan_bank) << c.name;
    EXPECT_EQ(got.gol_nasabah, c.want.gol_nasabah) << c.name;
    EXPECT_EQ(got.resiko_nasabah, c.want.resiko_nasabah) << c.name;
  }
}

TEST(DetailText, CleaningAndDigitDates) {
  EXPECT_EQ(CleanTextNum("12.345-67/A b"), "1234567Ab");
  // The literal is split because a hex escape takes in every hex digit that follows, so the 1
  // would otherwise become part of the second escape. The two bytes are one non-ASCII letter in
  // UTF-8, and both must go.
  EXPECT_EQ(CleanTextNum("\xC3\x84"
                         "1"),
            "1");
  EXPECT_EQ(CleanDigitsOnly("AB-12 3"), "123");
  // A time after the date is cut off. An empty result means no date: for 1899-12-30, day zero of
  // OLE and Delphi dates, for a text without a day, and for an empty text.
  EXPECT_EQ(DigitsDate("2024-03-05 00:00:00"), "20240305");
  EXPECT_EQ(DigitsDate("1899-12-30"), "");
  EXPECT_EQ(DigitsDate("2024-03"), "");
  EXPECT_EQ(DigitsDate(""), "");
}

// The parameter is the generation, as true for Gen2 and false for Gen1. Tests that add balances
// must choose their source table by it.
class SavingsForms : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    // The generation goes both to the savings data and to the bank's system data. The two must
    // agree, or the job would look for balances in tables of the other generation.
    demobank::SavingsOptions o;
    o.gen2 = GetParam();
    bank = std::make_unique<DetailBank>(
        [o](database::Executor& db) { return demobank::CreateLapbulSavingsData(db, o); }, o.gen2);
    ASSERT_TRUE(bank->dbs.ok());
  }
  std::unique_ptr<DetailBank> bank;
};

TEST_P(SavingsForms, Form11RowsPerOfficeAndProduct) {
  auto st = bank->Run("11");
  EXPECT_EQ(st.status, "done") << st.message;
  // Only the start of the message is compared, so the text after it may vary.
  EXPECT_TRUE(st.message.starts_with("✅ Form 11 selesai dihitung untuk ")) << st.message;
  auto rows = bank->Rows("lbi_2018_11", "no_rekening");
  ASSERT_EQ(rows.size(), 2u);  // TAB003 has no balance

  auto& a = rows["TAB001"];
  EXPECT_EQ(a["sandi_kantor"], "001");
  EXPECT_EQ(a["nomor_cif"], "C001");
  EXPECT_EQ(a["jenis"], "10");
  EXPECT_EQ(a["hub_dengan_bank"], "11");
  EXPECT_EQ(a["gol_nasabah"], "870");
  EXPECT_EQ(a["lokasi_nasabah"], "0391");
  EXPECT_EQ(a["tgl_mulai"], "2020-05-06");
  EXPECT_EQ(Num(a["nominal"]), 1000000);
  EXPECT_EQ(Num(a["nominal_yg_diblokir"]), 251);
  EXPECT_EQ(a["alasan_diblokir"], "99");
  EXPECT_EQ(Num(a["biaya_transaksi"]), 950);  // 1000 - 200 + 150.4, each table rounded
  EXPECT_EQ(Num(a["jumlah"]), 1000000);
  EXPECT_EQ(a["no_identitas"], "123456789");
  EXPECT_EQ(a["resiko_nasabah"], "2");
  EXPECT_EQ(a["jenis_pep"], "2");
  EXPECT_EQ(a["status_data"], "2");

  // The core spells this account TAB-002. The form writes account numbers without punctuation, so
  // rows are looked up by the cleaned spelling.
  auto& b = rows["TAB002"];
  EXPECT_EQ(b["sandi_kantor"], "002");
  EXPECT_EQ(b["hub_dengan_bank"], "20");
  EXPECT_EQ(b["gol_nasabah"], "875");
  EXPECT_EQ(Num(b["nominal_yg_diblokir"]), 0);
  EXPECT_EQ(b["alasan_diblokir"], "");
  // Form 11 fills a missing identity with twelve zeros, while Form 12 below uses sixteen for
  // DEP002.
  EXPECT_EQ(b["no_identitas"], "000000000000");
  EXPECT_EQ(b["resiko_nasabah"], "1");
}

// The month is read once and split by office and product: each pair gets the
// rows one statement per pair gives, office codes and products compared as the
// core's collation compares them.
TEST_P(SavingsForms, Form11SplitsTheMonthAsOneStatementPerOfficeAndProduct) {
  // Gen2 keeps the balances of all days in one table and selects by tanggal; Gen1 has a table for
  // the day, with the date in its name.
  const std::string src = GetParam() ? "tabung_history" : "tabung_240131";
  bank->Exec(
      "INSERT INTO app_kode_kantor (kode_kantor, nama_kantor, alamat_kantor, sandi_cabang) VALUES "
      "('004', 'KAS A', '', 'k04'), ('005', 'KAS B', '', 'K04 '), ('006', 'KAS C', '', '002')");
  // TAB010 and TAB011 spell office code and product with different case and trailing blanks, yet
  // belong to the same pair for the core's collation; comparing bytes would separate them. TAB013,
  // TAB014 and TAB015 match no listed pair of office and product, and TAB099 has a balance but no
  // account, so none of the four may be reported.
  bank->Exec(
      "INSERT INTO tabung (no_rekening, nasabah_id, kode_kantor, kode_produk, kode_jenis, kode_keterkaitan, "
      "tgl_register, suku_bunga, kode_bi_pemilik, saldo_blokir) VALUES "
      "('TAB010', 'C002', '004', 't02', '', '', '2021-01-01', 1, '', 0), "
      "('TAB011', 'C003', '005', 'T02 ', '', '', '2021-01-01', 1, '', 0), "
      "('TAB012', 'C003', '006', 'T01', '', '', '2021-01-01', 1, '', 0), "
      "('TAB013', 'C003', '009', 'T01', '', '', '2021-01-01', 1, '', 0), "
      "('TAB014', 'C003', '001', NULL, '', '', '2021-01-01', 1, '', 0), "
      "('TAB015', 'C003', '001', 'T09', '', '', '2021-01-01', 1, '', 0), "
      "('TAB016', 'C404', '002', 'T02', '', '', '2021-01-01', 1, '', 0)");
  bank->Exec("INSERT INTO " + src +
             " (no_rekening, tanggal, saldo_akhir) VALUES ('TAB010', '2024-01-31', 10), "
             "('TAB011', '2024-01-31', 11), ('TAB012', '2024-01-31', 12), ('TAB013', '2024-01-31', 13), "
             "('TAB014', '2024-01-31', 14), ('TAB015', '2024-01-31', 15), ('TAB016', '2024-01-31', 16), "
             "('TAB099', '2024-01-31', 99)");
  auto st = bank->Run("11");
  ASSERT_EQ(st.status, "done") << st.message;

  // Multisets, so that a row written twice shows up as a difference; plain sets would hide it.
  std::multiset<std::string> want, got;
  // DISTINCT works by the collation too, so codes that differ only in case or trailing blanks come
  // back once, in one spelling.
  auto offices = bank->dbs.main->Query(
      "SELECT DISTINCT sandi_cabang FROM app_kode_kantor WHERE sandi_cabang IS NOT NULL AND sandi_cabang <> ''");
  auto products = bank->dbs.main->Query(
      "SELECT DISTINCT kode_produk FROM tab_produk WHERE kode_produk IS NOT NULL AND kode_produk <> ''");
  ASSERT_TRUE(offices && products);
  for (const auto& o : *offices)
    for (const auto& p : *products) {
      // The reference result, with the comparison of codes left to the database. The conditions on
      // d and b reject NULL, so the LEFT JOINs drop balances without an account or office here.
      auto rows = bank->dbs.main->Query(
          "SELECT a.no_rekening, ROUND(a.saldo_akhir) FROM " + src +
              " a LEFT JOIN tabung b ON "
              "a.no_rekening=b.no_rekening LEFT JOIN app_kode_kantor d ON b.kode_kantor=d.kode_kantor WHERE "
              "a.tanggal='2024-01-31' AND a.saldo_akhir>0 AND a.no_rekening<>'' AND d.sandi_cabang=? AND b.kode_produk=?",
          o[0].Text(), p[0].Text());
      ASSERT_TRUE(rows) << rows.error().Message();
      // The office is taken from the DISTINCT list and not from the account's own office, so the
      // form must write that same spelling for TAB010 and TAB011. The account is cleaned as the
      // form cleans it.
      for (const auto& r : *rows) want.insert(o[0].Text() + "|" + CleanTextNum(r[0].Text()) + "|" + r[1].Text());
    }
  auto rows =
      bank->dbs.main->Query("SELECT sandi_kantor, no_rekening, ROUND(nominal) FROM " + bank->Table("lbi_2018_11"));
  ASSERT_TRUE(rows) << rows.error().Message();
  for (const auto& r : *rows) got.insert(r[0].Text() + "|" + r[1].Text() + "|" + r[2].Text());
  EXPECT_EQ(got, want);
  // Two empty results would also be equal, so the size shows that the reference query found what
  // the setup put in.
  EXPECT_EQ(want.size(), 6u);  // TAB001, TAB-002, TAB010, TAB011, TAB012, TAB016
}

// A month whose history ids span a wide range is read in id ranges side by
// side: an office's rows still come in the order of one scan of the history.
// Six accounts of `prefix` whose month-end balances lie in a wide span of ids,
// given by `accounts` (the master rows of the six, from seq_0_to_5): the form's
// rows keep the order of one scan of the balances, numbered from 1 without a
// gap whichever writer wrote them.
void ExpectOrderOfOneScan(DetailBank& bank, const std::string& code, const std::string& form,
                          const std::string& history, const std::string& prefix, const std::string& accounts) {
  bank.Exec(accounts);
  // The ids follow neither the names nor the order of insertion. Sorted, 100, 90000, 150000,
  // 200001, 250000 and 300000 belong to the accounts ending in 4, 1, 3, 5, 2 and 0, which is the
  // order expected below.
  bank.Exec("INSERT INTO " + history + " (id, no_rekening, tanggal, saldo_akhir) VALUES (300000, '" + prefix +
            "0', '2024-01-31', 20), (90000, '" + prefix + "1', '2024-01-31', 21), (250000, '" + prefix +
            "2', '2024-01-31', 22), (150000, '" + prefix + "3', '2024-01-31', 23), (100, '" + prefix +
            "4', '2024-01-31', 24), (200001, '" + prefix + "5', '2024-01-31', 25)");
  auto st = bank.Run(code);
  // A fatal assertion leaves only this function and not the calling test, so callers should have
  // no further steps that rely on its success.
  ASSERT_EQ(st.status, "done") << st.message;
  auto order = bank.dbs.main->QueryRow("SELECT GROUP_CONCAT(no_rekening ORDER BY id) FROM " + bank.Table(form) +
                                       " WHERE no_rekening LIKE '" + prefix + "%'");
  ASSERT_TRUE(order && *order);
  std::string expected;
  for (const char* n : {"4", "1", "3", "5", "2", "0"}) expected += (expected.empty() ? "" : ",") + prefix + n;
  EXPECT_EQ((**order)[0].Text(), expected);
  // This covers the whole table, the demo bank's own rows included. With unique ids, a lowest id
  // of 1 and a highest equal to the count leave no room for a gap.
  auto ids = bank.dbs.main->QueryRow("SELECT MIN(id), MAX(id), COUNT(*) FROM " + bank.Table(form));
  ASSERT_TRUE(ids && *ids);
  EXPECT_EQ((**ids)[0].AsInt(), 1);
  EXPECT_EQ((**ids)[1].AsInt(), (**ids)[2].AsInt());
}

TEST_P(SavingsForms, Form11WideMonthKeepsTheOrderOfOneScan) {
  if (!GetParam()) GTEST_SKIP() << "month-end snapshots are read whole";
  // The prefix and one digit give TAB020 to TAB025. The demo bank's TAB002 does not start with
  // TAB02, so it stays out of the order check.
  ExpectOrderOfOneScan(*bank, "11", "lbi_2018_11", "tabung_history", "TAB02",
                       "INSERT INTO tabung (no_rekening, nasabah_id, kode_kantor, kode_produk, kode_jenis, "
                       "kode_keterkaitan, tgl_register, suku_bunga, kode_bi_pemilik, saldo_blokir) SELECT "
                       "CONCAT('TAB02', seq), 'C003', '001', 'T02', '', '', '2021-01-01', 1, '', 0 FROM seq_0_to_5");
}

// More accounts than a batch holds, their balances' ids against their names:
// the form keeps the balances' id order across batches in either generation (a
// first generation's single read goes to the writers batch by batch).
TEST_P(SavingsForms, Form11ManyAccountsKeepTheBalancesOrderAcrossBatches) {
  const std::string src = GetParam() ? "tabung_history" : "tabung_240131";
  bank->Exec(
      "INSERT INTO tabung (no_rekening, nasabah_id, kode_kantor, kode_produk, kode_jenis, kode_keterkaitan, "
      "tgl_register, suku_bunga, kode_bi_pemilik, saldo_blokir) SELECT CONCAT('TAB9', LPAD(seq, 4, '0')), 'C003', "
      "'001', 'T02', '', '', '2021-01-01', 1, '', 0 FROM seq_0_to_1199");
  // Ids fall as names rise: TAB90000 gets 500000 and TAB91199 gets 498801. Rows sorted by account,
  // or batches written in the wrong sequence, would therefore break the expected order.
  bank->Exec("INSERT INTO " + src +
             " (id, no_rekening, tanggal, saldo_akhir) SELECT 500000 - seq, CONCAT('TAB9', LPAD(seq, 4, '0')), "
             "'2024-01-31', 10 + seq FROM seq_0_to_1199");
  auto st = bank->Run("11");
  ASSERT_EQ(st.status, "done") << st.message;
  auto rows = bank->dbs.main->Query("SELECT no_rekening FROM " + bank->Table("lbi_2018_11") +
                                    " WHERE no_rekening LIKE 'TAB9%' ORDER BY id");
  ASSERT_TRUE(rows) << rows.error().Message();
  std::vector<std::string> got, expected;
  for (const auto& r : *rows) got.push_back(r["no_rekening"].Text());
  // Counts down because the lowest balance id belongs to the highest account number. Each name has
  // eight characters, which fits the buffer with its terminator.
  for (int i = 1199; i >= 0; --i) {
    char rek[16];
    std::snprintf(rek, sizeof rek, "TAB9%04d", i);
    expected.push_back(rek);
  }
  EXPECT_EQ(got, expected);
  auto ids = bank->dbs.main->QueryRow("SELECT MIN(id), MAX(id), COUNT(*) FROM " + bank->Table("lbi_2018_11"));
  ASSERT_TRUE(ids && *ids);
  EXPECT_EQ((**ids)[0].AsInt(), 1);
  EXPECT_EQ((**ids)[1].AsInt(), (**ids)[2].AsInt());
}

TEST_P(SavingsForms, Form12WideMonthKeepsTheOrderOfOneScan) {
  if (!GetParam()) GTEST_SKIP() << "month-end snapshots are read whole";
  // DEP02 and a digit give DEP020 to DEP025, which the demo bank's DEP001 to DEP004 do not match.
  ExpectOrderOfOneScan(*bank, "12", "lbi_2018_12", "deposito_history", "DEP02",
                       "INSERT INTO deposito (no_rekening, nasabah_id, kode_kantor, kode_keterkaitan, tgl_mulai, "
                       "tgl_jt, suku_bunga, kode_bi_pemilik, nominal_blokir, status_aktif) SELECT "
                       "CONCAT('DEP02', seq), 'C003', '001', '1', '2023-01-01', '2025-01-01', 5, '874', 0, '1' "
                       "FROM seq_0_to_5");
}

TEST_P(SavingsForms, Form12BlockedAmountsFeesTermsAndLocation) {
  // This row must exist before the run: it supplies the location for deposits whose customer's
  // city is unknown, as with DEP002 below.
  bank->Exec("INSERT INTO " + bank->Table("lbi_2018_00") + " (flag_detail, dati_II_bpr) VALUES ('D01', '0471')");
  auto st = bank->Run("12");
  EXPECT_EQ(st.status, "done") << st.message;
  EXPECT_EQ(st.message, "✅ Form 12 (Deposito) selesai dihitung dan disimpan.");
  auto rows = bank->Rows("lbi_2018_12", "no_rekening");
  ASSERT_EQ(rows.size(), 4u);

  auto& pledged = rows["DEP001"];
  EXPECT_EQ(pledged["alasan_diblokir"], "02");
  EXPECT_EQ(Num(pledged["nominal_yg_diblokir"]), 4000000);
  EXPECT_EQ(Num(pledged["biaya_transaksi"]), 90);
  // In Form 12 the total is the nominal less the transaction costs. Form 11 differs: TAB001 keeps
  // its full 1,000,000 there despite costs of 950.
  EXPECT_EQ(Num(pledged["jumlah"]), 10000000 - 90);
  EXPECT_EQ(pledged["lokasi_nasabah"], "0391");
  EXPECT_EQ(pledged["no_identitas"], "123456789");
  EXPECT_EQ(pledged["tgl_mulai"], "2023-12-01");
  EXPECT_EQ(pledged["no_rekening_cbs"], "DEP001");

  auto& inactive = rows["DEP002"];
  EXPECT_EQ(Num(inactive["nominal_yg_diblokir"]), 2000000);
  EXPECT_EQ(inactive["alasan_diblokir"], "99");
  EXPECT_EQ(inactive["lokasi_nasabah"], "0471");  // unknown city: Form 00's
  EXPECT_EQ(inactive["no_identitas"], "0000000000000000");

  auto& rolled = rows["DEP003"];
  EXPECT_EQ(Num(rolled["nominal_yg_diblokir"]), 1000000);  // capped by the balance
  EXPECT_EQ(rolled["alasan_diblokir"], "99");
  EXPECT_EQ(rolled["tgl_mulai"], "2023-11-15");
  EXPECT_EQ(rolled["tgl_jatuh_tempo"], "2024-02-15");

  auto& other_code = rows["DEP004"];
  EXPECT_EQ(other_code["alasan_diblokir"], "99");
  EXPECT_EQ(Num(other_code["nominal_yg_diblokir"]), 1000000);
}

// A date the core leaves empty or zero is written NULL by the insert itself,
// never as the zero date the lenient server would store for it.
TEST_P(SavingsForms, Forms11And12WriteAMissingDateAsNull) {
  const bool gen2 = GetParam();
  // One account has NULL and the other a zero date, since the core may hold a missing date either
  // way. The deposit below combines both kinds in one row.
  bank->Exec(
      "INSERT INTO tabung (no_rekening, nasabah_id, kode_kantor, kode_produk, kode_jenis, kode_keterkaitan, "
      "tgl_register, suku_bunga, kode_bi_pemilik, saldo_blokir) VALUES "
      "('TAB020', 'C002', '001', 'T01', '', '', NULL, 1, '', 0), "
      "('TAB021', 'C002', '001', 'T01', '', '', '0000-00-00', 1, '', 0)");
  bank->Exec(std::string("INSERT INTO ") + (gen2 ? "tabung_history" : "tabung_240131") +
             " (no_rekening, tanggal, saldo_akhir) VALUES ('TAB020', '2024-01-31', 10), ('TAB021', '2024-01-31', 11)");
  bank->Exec(
      "INSERT INTO deposito (no_rekening, nasabah_id, kode_kantor, kode_keterkaitan, tgl_mulai, tgl_jt, suku_bunga, "
      "kode_bi_pemilik, nominal_blokir, status_aktif) VALUES ('DEP060', 'C003', '001', '1', NULL, '0000-00-00', 5, "
      "'874', 0, '1')");
  bank->Exec(std::string("INSERT INTO ") + (gen2 ? "deposito_history" : "deposito_240131") +
             " (no_rekening, tanggal, saldo_akhir) VALUES ('DEP060', '2024-01-31', 1000)");
  for (const char* form : {"11", "12"}) {
    auto st = bank->Run(form);
    ASSERT_EQ(st.status, "done") << form << ": " << st.message;
  }
  // A fatal assertion cannot be used in a lambda that returns a value, so a failed read is
  // reported with ADD_FAILURE and gives -1, which equals none of the expected counts.
  auto count = [&](const std::string& sql) -> int64_t {
    auto row = bank->dbs.main->QueryRow(sql);
    if (!row || !*row) {
      ADD_FAILURE() << sql << ": " << (row ? "no row" : row.error().Message());
      return -1;
    }
    return (**row)[0].AsInt();
  };
  EXPECT_EQ(count("SELECT COUNT(*) FROM " + bank->Table("lbi_2018_11") +
                        " WHERE no_rekening IN ('TAB020', 'TAB021') AND tgl_mulai IS NULL"),
            2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM " + bank->Table("lbi_2018_12") +
                        " WHERE no_rekening = 'DEP060' AND tgl_mulai IS NULL AND tgl_jatuh_tempo IS NULL"),
            1);
  // The counts above look at the added accounts only; this one goes through both tables whole, so
  // a zero date in any other row fails too.
  for (const char* table : {"lbi_2018_11", "lbi_2018_12"})
    EXPECT_EQ(count("SELECT COUNT(*) FROM " + bank->Table(table) +
                          " WHERE tgl_mulai = '0000-00-00' OR tgl_jatuh_tempo = '0000-00-00'"),
              0)
        << table;
}

// Deposits renewed after the month's end report the term in force at its end.
// Their history here spells the accounts in small letters, as the database's
// collation still matches them: the terms come from the read of the deposits'
// renewals together, the new term before the former.
TEST_P(SavingsForms, Form12TermsInForceOfDepositsRenewedAfterTheMonth) {
  const std::string src = GetParam() ? "deposito_history" : "deposito_240131";
  // The accounts already carry the term that starts on 2024-02-10, after the month end. Reporting
  // these dates unchanged would be wrong wherever the renewal history shows a term that began
  // earlier.
  bank->Exec(
      "INSERT INTO deposito (no_rekening, nasabah_id, kode_kantor, kode_keterkaitan, tgl_mulai, tgl_jt, suku_bunga, "
      "kode_bi_pemilik, nominal_blokir, status_aktif) SELECT CONCAT('DEP05', seq), 'C003', '001', '1', "
      "'2024-02-10', '2024-05-10', 5, '874', 0, '1' FROM seq_0_to_3");
  bank->Exec("INSERT INTO " + src +
             " (no_rekening, tanggal, saldo_akhir) SELECT CONCAT('DEP05', seq), '2024-01-31', 1000 FROM seq_0_to_3");
  bank->Exec(
      "INSERT INTO dep_history_perpanjangan (no_rekening, tgl_registrasi_lama, tgl_jt_lama, tgl_registrasi_baru, "
      "tgl_jt_baru) VALUES ('dep050', '2023-07-10', '2023-10-10', '2023-10-10', '2024-01-10'), "
      "('dep050', '2023-10-10', '2024-01-10', '2024-01-10', '2024-04-10'), "
      "('dep051', '2023-12-20', '2024-02-10', '2024-02-10', '2024-05-10'), "
      "('dep052', '2024-02-10', '2024-05-10', '2024-05-10', '2024-08-10')");
  auto st = bank->Run("12");
  ASSERT_EQ(st.status, "done") << st.message;
  auto rows = bank->Rows("lbi_2018_12", "no_rekening");
  struct Case {
    const char* rek;
    const char* mulai;
    const char* jt;
  };
  // The month ends on 2024-01-31. DEP050 has new terms from 2023-10-10 and 2024-01-10, and the
  // later one counts. DEP051's new term starts on 2024-02-10, so the former one from 2023-12-20
  // applies. DEP052 has no term that started in time and DEP053 no history at all, so both keep
  // the dates of the account.
  for (const Case& c : {Case{"DEP050", "2024-01-10", "2024-04-10"},  // the latest new term
                        Case{"DEP051", "2023-12-20", "2024-02-10"},  // its new term is later: the former
                        Case{"DEP052", "2024-02-10", "2024-05-10"},  // every term later: its own dates
                        Case{"DEP053", "2024-02-10", "2024-05-10"}}) {
    ASSERT_TRUE(rows.count(c.rek)) << c.rek;
    EXPECT_EQ(rows[c.rek]["tgl_mulai"], c.mulai) << c.rek;
    EXPECT_EQ(rows[c.rek]["tgl_jatuh_tempo"], c.jt) << c.rek;
  }
}

// Thousands of deposits renewed after the month: read in parts (a first
// generation's snapshot keyed by nothing streams to the writers as it is read),
// each part's terms still looked up and every row kept once, numbered without a gap.
TEST_P(SavingsForms, Form12ManyRenewedDepositsKeepTheirTermsAcrossParts) {
  const std::string src = GetParam() ? "deposito_history" : "deposito_240131";
  // Both changes stand in one statement because an AUTO_INCREMENT column must have a key: dropping
  // the primary key alone would be refused.
  if (!GetParam()) bank->Exec("ALTER TABLE " + src + " MODIFY id BIGINT NOT NULL, DROP PRIMARY KEY");
  bank->Exec(
      "INSERT INTO deposito (no_rekening, nasabah_id, kode_kantor, kode_keterkaitan, tgl_mulai, tgl_jt, suku_bunga, "
      "kode_bi_pemilik, nominal_blokir, status_aktif) SELECT CONCAT('DEP9', LPAD(seq, 4, '0')), 'C003', '001', '1', "
      "'2024-02-10', '2024-05-10', 5, '874', 0, '1' FROM seq_0_to_2499");
  bank->Exec("INSERT INTO " + src +
             " (no_rekening, tanggal, saldo_akhir) SELECT CONCAT('DEP9', LPAD(seq, 4, '0')), '2024-01-31', 1000 "
             "FROM seq_0_to_2499");
  bank->Exec(
      "INSERT INTO dep_history_perpanjangan (no_rekening, tgl_registrasi_lama, tgl_jt_lama, tgl_registrasi_baru, "
      "tgl_jt_baru) SELECT CONCAT('dep9', LPAD(seq, 4, '0')), '2023-12-20', '2024-02-10', '2024-02-10', "
      "'2024-05-10' FROM seq_0_to_2499");
  auto st = bank->Run("12");
  ASSERT_EQ(st.status, "done") << st.message;
  // Rows keeps one row per key. The map by id holds every row and the map by account one per
  // account, so equal sizes mean that no account was written twice.
  auto ids = bank->Rows("lbi_2018_12", "id");
  auto rows = bank->Rows("lbi_2018_12", "no_rekening");
  EXPECT_EQ(ids.size(), rows.size());  // no account twice
  // The map sorts its ids as text, which puts 10 before 9. As numbers, the first and last of the
  // set are the true lowest and highest id, and last - first + 1 equals the count only without
  // gaps.
  std::set<double> numbers;
  for (const auto& [id, row] : ids) numbers.insert(Num(id));
  EXPECT_EQ(*numbers.rbegin() - *numbers.begin() + 1, static_cast<double>(ids.size()));
  int renewed = 0;
  for (const auto& [rek, row] : rows) {
    // Leaves out the demo bank's own deposits, which have other terms; rfind with position 0 tests
    // for the prefix only.
    if (rek.rfind("DEP9", 0) != 0) continue;
    ++renewed;
    EXPECT_EQ(row.at("tgl_mulai"), "2023-12-20") << rek;
    EXPECT_EQ(row.at("tgl_jatuh_tempo"), "2024-02-10") << rek;
  }
  // The checks in the loop say nothing about rows that are absent, so the count makes sure that
  // every added deposit arrived.
  EXPECT_EQ(renewed, 2500);
}

TEST_P(SavingsForms, Form12DefaultLocationWithoutForm00) {
  auto st = bank->Run("12");
  EXPECT_EQ(st.status, "done") << st.message;
  // DEP002's city is unknown and no Form 00 row was added here, so the location falls back to 9999
  // and not to the 0471 of the test with that row.
  EXPECT_EQ(bank->Rows("lbi_2018_12", "no_rekening")["DEP002"]["lokasi_nasabah"], "9999");
}

TEST_P(SavingsForms, FailedInsertEndsTheJobInError) {
  // A column the worker writes is gone: every insert fails and must be reported.
  bank->Exec("ALTER TABLE " + bank->Table("lbi_2018_12") + " DROP COLUMN jenis_pep");
  auto st = bank->Run("12");
  EXPECT_EQ(st.status, "error");
  // The message has to name the step that failed and the number of failed statements, which is one
  // for the few deposits of the demo bank.
  EXPECT_NE(st.message.find("insert Form 12"), std::string::npos) << st.message;
  EXPECT_NE(st.message.find("(1 statement gagal)"), std::string::npos) << st.message;

  // Form 11 is broken and run on the same bank after the failed Form 12, so the worker must still
  // take a new job after an error.
  bank->Exec("ALTER TABLE " + bank->Table("lbi_2018_11") + " DROP COLUMN jenis_pep");
  st = bank->Run("11");
  EXPECT_EQ(st.status, "error") << st.message;
}

}  // namespace
}  // namespace tarvik::service::lapbul

namespace tarvik::service::lapbul {
namespace {

TEST(DetailRunCache, LoadsOncePerKeyUntilReset) {
  DetailRunCache cache;
  // Atomic because the loader would be entered by several threads at once if the cache did not
  // hold them back.
  std::atomic<int> loads{0};
  std::function<int()> load = [&] {
    ++loads;
    return 7;
  };
  std::vector<std::thread> threads;
  // Eight threads ask for the same key together. Each must get 7 although the loader may run only
  // once, so a thread that comes while the value is being loaded has to end up with that same
  // value.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { EXPECT_EQ(*cache.Get<int>("k", load), 7); });
  // All threads must have finished before the count is read, and before the locals they refer to
  // go out of scope.
  for (auto& t : threads) t.join();
  EXPECT_EQ(loads.load(), 1);
  // The loader is the same, but values are held per key, so a new key loads again and the count
  // goes from 1 to 2. After Reset even the known key is loaded anew, which makes 3.
  cache.Get<int>("other", load);
  EXPECT_EQ(loads.load(), 2);
  cache.Reset();
  cache.Get<int>("k", load);
  EXPECT_EQ(loads.load(), 3);
}

TEST_P(SavingsForms, Form11CostsAreReadAgainByTheNextRun) {
  EXPECT_EQ(bank->Run("11").status, "done");
  EXPECT_EQ(Num(bank->Rows("lbi_2018_11", "no_rekening")["TAB001"]["biaya_transaksi"]), 950);
  // Added between two runs on the same bank. Costs kept from the first run would give 950 again;
  // read anew they give 950 + 50 = 1000.
  bank->Exec(
      "INSERT INTO tab_biaya_trans (no_rekening, tgl_trans, my_kode_trans, jml_biaya) VALUES "
      "('TAB001', '2024-01-08', 100, 50)");
  EXPECT_EQ(bank->Run("11").status, "done");
  EXPECT_EQ(Num(bank->Rows("lbi_2018_11", "no_rekening")["TAB001"]["biaya_transaksi"]), 1000);
}

// The costs are no optional lookup: a cost table that cannot be read would
// report every account without its costs.
TEST_P(SavingsForms, Form11UnreadableCostsEndTheJobInError) {
  bank->Exec("ALTER TABLE tab_biaya_trans DROP COLUMN jml_biaya");
  auto st = bank->Run("11");
  EXPECT_EQ(st.status, "error") << st.message;
  // The message must carry the name of the missing column, so that whoever reads the job's status
  // can tell what could not be read.
  EXPECT_NE(st.message.find("jml_biaya"), std::string::npos) << st.message;
}

// GoogleTest applies this to all TEST_P cases of the suite, wherever they stand in the file, so
// those in the earlier namespace block run for both generations too.
INSTANTIATE_TEST_SUITE_P(Generations, SavingsForms, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Gen2" : "Gen1"; });

}  // namespace
}  // namespace tarvik::service::lapbul
