/*
 * Runs the jobs of forms 07, 08, 15 and 17 on a demo bank in a real database and checks the rows
 * they write, along with the job's status and message. A test gets its own DetailBank from SetUp,
 * may change core tables, settings or the report's tables through it, calls Run with a form code,
 * and reads the result back through Rows or Count as text. Changes have to come before Run, as the
 * job takes what it finds then. The suite runs for both generations, so an expectation must hold
 * for both unless it branches on GetParam.
 */
#include <gtest/gtest.h>

#include <string>

#include "internal/service/lapbul/deposit_asset_workers.h"
#include "tests/internal/service/lapbul/detail/detail_bank.h"
#include "tools/demobank/lapbul_assets.h"

namespace tarvik::service::lapbul {
namespace {

using testsupport::DetailBank;
using testsupport::Num;

// The bool parameter is the generation: true gives the Gen2 bank, false the Gen1 bank. Only the
// bank's system data receives it here; the asset data is created the same way for both.
class AssetForms : public ::testing::TestWithParam<bool> {
 protected:
  // The database requirement stands ahead of the bank because DetailBank works on its databases
  // while it is constructed. Its constructor returns early when they are not ok, leaving no report
  // and no worker, so the last check must be fatal: a fatal failure in SetUp keeps the test body
  // from running.
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    // This callback runs inside DetailBank's constructor, after the templates and the base report
    // data and before the system data, so the asset rows exist when the report of January 2024 is
    // created.
    bank = std::make_unique<DetailBank>([](database::Executor& db) { return demobank::CreateLapbulAssetData(db); },
                                        GetParam());
    ASSERT_TRUE(bank->dbs.ok());
  }

  // Form 07 rows keyed by account and collateral.
  std::map<std::string, std::map<std::string, std::string>> Form07() {
    // The account alone would not do as a key: KRD701 has two collaterals, and a map keyed by
    // account would keep one of them. Reading by id first avoids the same loss inside Rows, which
    // holds one row per key.
    std::map<std::string, std::map<std::string, std::string>> out;
    for (auto& [id, row] : bank->Rows("lbi_2018_07", "id"))
      out[row["no_rekening_internal"] + "/" + row["agunan_id_internal"]] = row;
    return out;
  }

  // Filled in SetUp and not in a constructor, because GoogleTest's fatal assertions cannot be used
  // in constructors.
  std::unique_ptr<DetailBank> bank;
};

TEST_P(AssetForms, Form07RemainingValuePerLinkedCollateral) {
  auto st = bank->Run("07");
  EXPECT_EQ(st.status, "done") << st.message;
  EXPECT_EQ(st.message, "✅ Form 07 selesai dihitung dan disimpan.");
  auto rows = Form07();
  // KRD703 fully paid, KRD704 after the month end, KRD705 without links.
  ASSERT_EQ(rows.size(), 3u);
  // Each collateral of KRD701 carries the whole remaining 70,000,000 and not a share of it. The
  // initial value equals the amount here, so the loss is 70,000,000 - 70,000,000 = 0.
  for (const char* k : {"KRD701/AGA1", "KRD701/AGA2"}) {
    auto& r = rows[k];
    EXPECT_EQ(Num(r["nilai_pengakuan_awal"]), 70000000) << k;
    EXPECT_EQ(Num(r["jumlah"]), 70000000) << k;
    EXPECT_EQ(Num(r["nilai_bersih_yg_direalisasikan"]), 70000000) << k;
    EXPECT_EQ(Num(r["akumulasi_kerugian"]), 0) << k;
    EXPECT_EQ(r["tanggal_pengambilalihan"], "2023-06-10") << k;
    EXPECT_EQ(r["sandi_kantor"], "001") << k;
  }
  EXPECT_EQ(rows["KRD701/AGA1"]["jenis_agunan"], "01");
  EXPECT_EQ(rows["KRD701/AGA1"]["alamat_agunan"], "Jl. Kenari 5");
  EXPECT_EQ(rows["KRD701/AGA2"]["jenis_agunan"], "02");
  EXPECT_EQ(rows["KRD701/AGA2"]["alamat_agunan"], "Tanah kosong");
  // Foreclosed twice: one row, the remaining value once, from the first foreclosure.
  EXPECT_EQ(Num(rows["KRD702/AGA3"]["jumlah"]), 50000000);
  EXPECT_EQ(rows["KRD702/AGA3"]["tanggal_pengambilalihan"], "2023-05-01");
}

TEST_P(AssetForms, Form07SettingsForInitialValueAmountAndAddress) {
  // The padded lower-case value must count as yes. If it were not trimmed and compared without
  // regard to case, the initial values below would stay at the 70,000,000 of the run without
  // settings.
  bank->SetParam("APP_NILAI_PENGAKUAN_AWAL_DARI_TRANSAKSI", " ya ");
  bank->SetParam("APP_SETTING_NILAI_AYDA_MENGACU_DATA_MASTER_AGUNAN", "YA");
  bank->SetParam("APP_ALAMAT_AGUNAN_DARI_FIELD_SLIK", "YA");
  auto st = bank->Run("07");
  EXPECT_EQ(st.status, "done") << st.message;
  auto rows = Form07();
  // References into a std::map stay valid when later lookups insert further keys, so a1 can be
  // kept while other rows are fetched. The loss is the initial value less the amount: 100,000,000
  // - 50,000,000 for AGA1.
  auto& a1 = rows["KRD701/AGA1"];
  EXPECT_EQ(Num(a1["nilai_pengakuan_awal"]), 100000000);
  EXPECT_EQ(Num(a1["jumlah"]), 50000000);  // the master's foreclosure value
  EXPECT_EQ(Num(a1["akumulasi_kerugian"]), 50000000);
  EXPECT_EQ(a1["alamat_agunan"], "Jl. Kenari No. 5 Sleman");
  auto& a2 = rows["KRD701/AGA2"];
  EXPECT_EQ(Num(a2["nilai_pengakuan_awal"]), 100000000);
  // The amount stays at the remaining value although the master setting is on, so the setting does
  // not change every collateral. The loss follows from it: 100,000,000 - 70,000,000 = 30,000,000.
  EXPECT_EQ(Num(a2["jumlah"]), 70000000);
  EXPECT_EQ(Num(a2["akumulasi_kerugian"]), 30000000);
  EXPECT_EQ(Num(rows["KRD702/AGA3"]["nilai_pengakuan_awal"]), 60000000);
}

TEST_P(AssetForms, Form15WrittenOffLoansAndClosingInterest) {
  auto st = bank->Run("15");
  EXPECT_EQ(st.status, "done") << st.message;
  auto rows = bank->Rows("lbi_2018_15", "no_rekening");
  ASSERT_EQ(rows.size(), 4u);  // KRD804 fully collected

  // Principal and interest are both what was written off less what was collected: 10,000,000 -
  // 4,000,000 = 6,000,000 and 2,000,000 - 500,000 = 1,500,000.
  auto& a = rows["KRD801"];
  EXPECT_EQ(a["sandi_kantor"], "001");
  EXPECT_EQ(a["nomor_cif"], "C801");
  EXPECT_EQ(a["jenis"], "10");
  EXPECT_EQ(a["gol_debitur"], "876");
  EXPECT_EQ(a["hub_dengan_bank"], "12");
  EXPECT_EQ(a["tgl_hapus_buku"], "2023-03-01");
  EXPECT_EQ(Num(a["saldo_pokok_hapus_buku"]), 10000000);
  EXPECT_EQ(Num(a["saldo_pokok_akum_tertagih"]), 4000000);
  EXPECT_EQ(Num(a["saldo_pokok"]), 6000000);
  EXPECT_EQ(Num(a["tgk_bunga_hapus_buku"]), 2000000);
  EXPECT_EQ(Num(a["tgk_bunga_akum_tertagih"]), 500000);
  EXPECT_EQ(Num(a["tgk_bunga"]), 1500000);
  EXPECT_EQ(a["agunan_jenis"], "187");
  EXPECT_EQ(a["agunan_alamat"], "Jl. Melati 7");
  EXPECT_EQ(Num(a["nilai_agunan"]), 25000000);

  // A loan without interest or collateral still gets a complete row, with the code 299 and a dash
  // for the address. Num reads empty and NULL cells as 0, so the amount checks accept those as
  // well as a written zero.
  auto& no_interest = rows["KRD802"];
  EXPECT_EQ(no_interest["hub_dengan_bank"], "11");
  EXPECT_EQ(no_interest["gol_debitur"], "875");
  EXPECT_EQ(Num(no_interest["tgk_bunga_hapus_buku"]), 0);
  EXPECT_EQ(Num(no_interest["tgk_bunga_akum_tertagih"]), 0);
  EXPECT_EQ(Num(no_interest["tgk_bunga"]), 0);
  EXPECT_EQ(no_interest["agunan_jenis"], "299");
  EXPECT_EQ(no_interest["agunan_alamat"], "-");
  EXPECT_EQ(Num(no_interest["nilai_agunan"]), 0);

  // More interest collected than written off: nothing owed, never negative.
  EXPECT_EQ(Num(rows["KRD803"]["tgk_bunga"]), 0);
  EXPECT_EQ(rows["KRD803"]["hub_dengan_bank"], "20");
  EXPECT_EQ(rows["KRD805"]["sandi_kantor"], "002");
  // 1899-12-30 is day zero of OLE and Delphi dates, an unset date in such data. The check rules
  // out that year only and leaves open how a missing date is written.
  EXPECT_NE(rows["KRD805"]["tgl_hapus_buku"].substr(0, 4), "1899");
}

// Several items linked to a written-off loan: by link (Gen 2) the one with the
// lowest id, otherwise the one the loan names; the same for every loan of the run.
TEST_P(AssetForms, Form15TakesOneCollateralItemPerLoan) {
  auto& db = *bank->dbs.main;
  ASSERT_TRUE(
      db.Exec("INSERT INTO kre_agunan (agunan_id, alamat_agunan, jenis_agunan_detail, nilai_pasar_detail) "
              "VALUES ('AGF0', 'Jl. Anggrek 1', 'T01', 15000000), ('AGF9', 'Jl. Flamboyan 9', 'T01', 9000000)"));
  // KRD801 gets its links with the higher id first, so taking the first link inserted would give
  // AGF9 and fail; the lowest id is AGF0.
  ASSERT_TRUE(
      db.Exec("INSERT INTO kre_agunan_relasi (no_rekening, agunan_id) VALUES ('KRD801', 'AGF9'), "
              "('KRD801', 'AGF0'), ('KRD802', 'AGF9')"));
  auto st = bank->Run("15");
  EXPECT_EQ(st.status, "done") << st.message;
  auto rows = bank->Rows("lbi_2018_15", "no_rekening");
  struct Case {
    const char* account;
    const char* alamat;
    double nilai;
  };
  // In Gen1 the new links must change nothing: KRD801 keeps the 25,000,000 it has in the plain
  // Form 15 test, and KRD802 its dash and 0. KRD803 gets no link, which shows that another loan's
  // item does not spill over to it.
  const bool by_link = GetParam();
  const Case cases[] = {
      {"KRD801", by_link ? "Jl. Anggrek 1" : "Jl. Melati 7", by_link ? 15000000.0 : 25000000.0},
      // Linked, but its loan names no item.
      {"KRD802", by_link ? "Jl. Flamboyan 9" : "-", by_link ? 9000000.0 : 0.0},
      {"KRD803", "-", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rows[c.account]["agunan_alamat"], c.alamat) << c.account;
    EXPECT_EQ(Num(rows[c.account]["nilai_agunan"]), c.nilai) << c.account;
  }
}

TEST_P(AssetForms, Form08GroupsPerOfficeAndKind) {
  auto st = bank->Run("08");
  EXPECT_EQ(st.status, "done") << st.message;
  EXPECT_EQ(st.message, "✅ Form 08 selesai dihitung dan disimpan.");
  std::map<std::string, std::map<std::string, std::string>> rows;
  for (auto& [id, r] : bank->Rows("lbi_2018_08", "id"))
    rows[r["sandi_kantor"] + "/" + r["jenis_aset"] + "/" + r["status_aset"]] = r;
  // (001, 101) holds only the status-3 item INV6 and INV8..11, whose codes 400/500
  // are no book-value classes: its row exists with zeros.
  ASSERT_EQ(rows.size(), 4u) << ::testing::PrintToString(rows);
  // Book value is cost less depreciation, here 10,000,000 - 4,000,000 = 6,000,000, and for the
  // head office group below 4,000,000 - 1,000,000 = 3,000,000.
  auto& one = rows["002/102/2"];
  EXPECT_EQ(Num(one["biaya_perolehan"]), 10000000);
  EXPECT_EQ(Num(one["akum_penyusutan"]), 4000000);
  EXPECT_EQ(Num(one["nilai_tercatat"]), 6000000);
  EXPECT_EQ(one["sumber_perolehan"], "99");
  EXPECT_EQ(one["metode_pengukuran"], "2");
  EXPECT_EQ(one["inventaris_id_internal"], "INV1");
  // INV2 (status 1) and INV5 of an unknown office, kept under the head office.
  auto& head = rows["001/102/2"];
  EXPECT_EQ(Num(head["biaya_perolehan"]), 4000000);
  EXPECT_EQ(Num(head["akum_penyusutan"]), 1000000);
  EXPECT_EQ(Num(head["nilai_tercatat"]), 3000000);
  EXPECT_EQ(Num(rows["002/101/2"]["biaya_perolehan"]), 0);  // INV4 removed
  EXPECT_EQ(Num(rows["001/101/2"]["biaya_perolehan"]), 0);
}

TEST_P(AssetForms, Form08LeavesOutItemsWithoutAStatus) {
  bank->Exec(
      "INSERT INTO inventaris (inventaris_id, kode_kantor, kode_jenis, status, nilai_perolehan) VALUES "
      "('INVN', '002', 'J2', NULL, 8000000)");
  // The transaction lies a year before the month end, so the missing status, and not a missing
  // balance, is what keeps the item out. Let in, its 8,000,000 would have to raise a group's cost
  // or open a fifth row.
  bank->Exec(
      "INSERT INTO invtrans (inventaris_id, tgl_trans, my_kode_trans, pokok) VALUES "
      "('INVN', '2023-01-01', 100, 8000000)");
  auto st = bank->Run("08");
  EXPECT_EQ(st.status, "done") << st.message;
  std::map<std::string, std::map<std::string, std::string>> rows;
  for (auto& [id, r] : bank->Rows("lbi_2018_08", "id"))
    rows[r["sandi_kantor"] + "/" + r["jenis_aset"] + "/" + r["status_aset"]] = r;
  EXPECT_EQ(rows.size(), 4u);
  EXPECT_EQ(Num(rows["002/102/2"]["biaya_perolehan"]), 10000000);
  EXPECT_EQ(Num(rows["002/102/2"]["nilai_tercatat"]), 6000000);
}

TEST_P(AssetForms, Form08StatusFromMasterAndZeroBalances) {
  bank->SetParam("APP_SETTING_INV_STATUS_MENGACU_DATA_MASTER", "YA");
  bank->SetParam("APP_SETTING_INV_SALDO_NOL_MUNCUL", "YA");
  auto st = bank->Run("08");
  EXPECT_EQ(st.status, "done") << st.message;
  std::map<std::string, std::map<std::string, std::string>> rows;
  for (auto& [id, r] : bank->Rows("lbi_2018_08", "id"))
    rows[r["sandi_kantor"] + "/" + r["jenis_aset"] + "/" + r["status_aset"]] = r;
  // With the status taken from the master, INV2 leaves the status 2 group and stands alone with a
  // cost of 3,000,000. Of the 4,000,000 that group has by default, INV5's 1,000,000 remains.
  auto& s1 = rows["001/102/1"];
  EXPECT_EQ(Num(s1["biaya_perolehan"]), 3000000);
  EXPECT_EQ(Num(s1["nilai_tercatat"]), 2000000);
  // INV5 brings 1,000,000 without depreciation, INV3 a cost of 2,000,000 and as much depreciation:
  // 3,000,000 - 2,000,000 = 1,000,000. INV3 appears only because zero balances are switched on.
  auto& s2 = rows["001/102/2"];  // INV5 and the fully depreciated INV3
  EXPECT_EQ(Num(s2["biaya_perolehan"]), 3000000);
  EXPECT_EQ(Num(s2["akum_penyusutan"]), 2000000);
  EXPECT_EQ(Num(s2["nilai_tercatat"]), 1000000);
}

TEST_P(AssetForms, Form17PropertyItems) {
  auto st = bank->Run("17");
  EXPECT_EQ(st.status, "done") << st.message;
  EXPECT_EQ(st.message, "✅ Form 17 selesai dihitung (2 baris).");
  auto rows = bank->Rows("lbi_2018_17", "no_register");
  ASSERT_EQ(rows.size(), 2u);
  auto& a = rows["INV8"];
  EXPECT_EQ(a["sandi_kantor"], "001");
  EXPECT_EQ(a["jenis_properti"], "3");
  EXPECT_EQ(a["alamat_properti"], "Desa/Kel. Sukamaju Kec.Depok Kab/Kota.Sleman");
  EXPECT_EQ(a["tgl_penetapan"], "2023-02-01");
  EXPECT_EQ(Num(a["nilai_perolehan"]), 500000000);
  EXPECT_EQ(Num(a["akumulasi_penyusutan"]), 120000000);
  EXPECT_EQ(Num(a["jumlah"]), 380000000);
  EXPECT_EQ(a["metode_pengukuran"], "1");
  auto& b = rows["INV9"];
  EXPECT_EQ(b["jenis_properti"], "02");
  EXPECT_EQ(b["alamat_properti"], "Alamat");
}

TEST_P(AssetForms, Form17WithNothingToReportWritesNoRow) {
  // The fixture creates the report of January 2024 only, so this period needs its own before the
  // job can run. Count returns -1 for a table it cannot read, so the 0 below also proves that the
  // table is there.
  bank->CreateReport(2019, 12);
  auto st = bank->Run("17", "201912", "201912_0");
  EXPECT_EQ(st.status, "done") << st.message;
  EXPECT_EQ(st.message, "✅ Form 17 selesai dihitung (0 baris).");
  EXPECT_EQ(bank->Count("lbi_2018_17", "201912_0"), 0);
}

TEST_P(AssetForms, Form17InsertIsAllOrNothing) {
  // More rows than one statement carries; a row past the first statement is
  // refused. The report keeps the rows it had before the run.
  bank->Exec(
      "INSERT INTO inventaris (inventaris_id, kode_kantor, kode_jenis, status, nilai_perolehan) SELECT "
      "CONCAT('P', seq), '001', 'J1', 2, 1000 FROM seq_1_to_6000");
  // Each of the 6,000 items needs a transaction with code 400 to have an amount for this form. The
  // seq_ tables come from MariaDB's Sequence engine and supply the numbers.
  bank->Exec(
      "INSERT INTO invtrans (inventaris_id, tgl_trans, my_kode_trans, pokok) SELECT CONCAT('P', seq), "
      "'2023-01-01', 400, 1000 FROM seq_1_to_6000");
  const std::string t = bank->Table("lbi_2018_17");
  bank->Exec("INSERT INTO " + t + " (flag_detail, sandi_kantor, no_register) VALUES ('D01', '001', 'SEBELUMNYA')");
  // Carried by the run's work copy, which is made LIKE the report's table.
  bank->Exec("ALTER TABLE " + t + " ADD CONSTRAINT refuse_last CHECK (no_register <> 'P6000')");
  auto st = bank->Run("17");
  EXPECT_EQ(st.status, "error") << st.message;
  // The one row left is SEBELUMNYA. A job that cleared the table first and then failed would leave
  // 0, and one that kept its accepted statements would leave thousands.
  EXPECT_EQ(bank->Count("lbi_2018_17"), 1);
}

TEST_P(AssetForms, FailedWritesEndTheJobInError) {
  for (const auto& [code, tmpl] : std::vector<std::pair<std::string, std::string>>{
           {"07", "lbi_2018_07"}, {"08", "lbi_2018_08"}, {"15", "lbi_2018_15"}, {"17", "lbi_2018_17"}}) {
    // The four jobs run in turn on the same bank, so a failed job must also leave the worker able
    // to take the next one.
    bank->Exec("ALTER TABLE " + bank->Table(tmpl) + " DROP COLUMN flag_detail");
    auto st = bank->Run(code);
    EXPECT_EQ(st.status, "error") << code << ": " << st.message;
  }
}

// The generator names the two runs Gen2 and Gen1 in the test output; GoogleTest requires these
// names to be unique.
INSTANTIATE_TEST_SUITE_P(Generations, AssetForms, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Gen2" : "Gen1"; });

}  // namespace
}  // namespace tarvik::service::lapbul
