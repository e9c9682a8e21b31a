#include <gtest/gtest.h>

#include <set>

#include "internal/service/lapbul/interbank_workers.h"
#include "tests/internal/service/lapbul/interbank/interbank_bank.h"

namespace tarvik::service::lapbul {
namespace {

using testsupport::InterbankBank;

class Counterparties : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    demobank::InterbankOptions io;
    io.customers = 60;
    io.offices = 3;
    bank = std::make_unique<InterbankBank>(io);
    ASSERT_TRUE(bank->dbs.ok());
    table = bank->Table("lbi_2018_00_16");
  }
  std::unique_ptr<InterbankBank> bank;
  std::string table;
};

TEST_F(Counterparties, PersonsAndBanksPerOfficeWithUniqueKeyAndCorrections) {
  bank->SetParam("LBI_SETTING_GOL_DEBITUR_DARI_NASABAH", "YA");
  bank->Exec("UPDATE nasabah SET kota_kab = '' WHERE nasabah_id = 'C000006'");
  auto p = bank->Run("0016");
  ASSERT_EQ(p.status, "done") << p.message;
  EXPECT_TRUE(p.message.starts_with("✅ Form 00.16 selesai dihitung untuk ")) << p.message;

  auto idx = bank->dbs.main->Query("SHOW INDEX FROM " + table + " WHERE Key_name = 'uk_id_pihak_lawan'");
  ASSERT_TRUE(idx.has_value()) << idx.error().Message();
  EXPECT_EQ(idx->size(), 1u);

  // 60 customers and the banks 002, 600123, 008, 112 (placements) and 600222,
  // 013, 600444 (borrowings); a bank of both stages counts once.
  EXPECT_EQ(bank->Count("SELECT COUNT(*) FROM " + table), 67);
  // Savings plus a loan of one customer: one row.
  EXPECT_EQ(bank->Count("SELECT COUNT(*) FROM " + table + " WHERE id_pihak_lawan = 'C000003'"), 1);
  // Savings, a deposit and a loan: one row, its group code from the savings account.
  EXPECT_EQ(bank->Count("SELECT COUNT(*) FROM " + table + " WHERE id_pihak_lawan = 'C000015'"), 1);

  auto person = bank->RowOf(table, "id_pihak_lawan", "C000003");
  EXPECT_EQ(person["gol_pihak_lawan"].Text(), "874");
  EXPECT_EQ(person["jenis_kelamin"].Text(), "1");  // group 874 keeps its gender
  EXPECT_EQ(person["tgl_lahir"].Text(), "1985-05-17");
  EXPECT_EQ(person["no_identitas"].Text(), "3404000000000003");
  EXPECT_EQ(person["no_telp"].Text(), "08120000003");
  EXPECT_EQ(person["kab_kota"].Text(), "0391");
  EXPECT_EQ(person["alamat"].Text(), "Jl. Desa 3");

  // Without a Form 00 row an empty regency is "9999"; a tax number, else the identity number.
  EXPECT_EQ(bank->RowOf(table, "id_pihak_lawan", "C000006")["kab_kota"].Text(), "9999");
  EXPECT_EQ(bank->RowOf(table, "id_pihak_lawan", "C000007")["npwp"].Text(), "000000000000007");
  EXPECT_EQ(bank->RowOf(table, "id_pihak_lawan", "C000001")["npwp"].Text(), "3404000000000001");

  // A company of group 875 keeps its fill birth date and has no gender.
  auto company = bank->RowOf(table, "id_pihak_lawan", "C000050");
  EXPECT_EQ(company["gol_pihak_lawan"].Text(), "875");
  EXPECT_EQ(company["tgl_lahir"].Text(), "1900-01-01");
  EXPECT_TRUE(company["jenis_kelamin"].IsNull());

  // Banks: their own tax number or, without a previous month, the fill values.
  auto bri = bank->RowOf(table, "id_pihak_lawan", "002");
  EXPECT_EQ(bri["npwp"].Text(), "013000111222000");
  EXPECT_EQ(bri["no_telp"].Text(), "0274512345");
  EXPECT_EQ(bri["hub_dengan_pelapor"].Text(), "12");
  EXPECT_EQ(bri["jenis_kegiatan_usaha"].Text(), "2");
  auto bpr = bank->RowOf(table, "id_pihak_lawan", "600123");
  EXPECT_EQ(bpr["npwp"].Text(), "00000000000000000");
  EXPECT_EQ(bpr["no_telp"].Text(), "081123123");
  EXPECT_EQ(bpr["gol_pihak_lawan"].Text(), "600");
  EXPECT_EQ(bpr["jenis_kegiatan_usaha"].Text(), "1");
  EXPECT_EQ(bpr["alamat"].Text(), "alamat");
  EXPECT_TRUE(bpr["tgl_lahir"].IsNull());
  EXPECT_TRUE(bpr["jenis_kelamin"].IsNull());
}

TEST_F(Counterparties, FillModeReplacesShortTaxNumbers) {
  bank->SetParam("LBI_MANIPULASI_FORM_0016", "YA");
  bank->Exec("UPDATE nasabah SET npwp = '0123456789012345' WHERE nasabah_id = 'C000014'");
  ASSERT_EQ(bank->Run("0016").status, "done");
  EXPECT_EQ(bank->RowOf(table, "id_pihak_lawan", "C000007")["npwp"].Text(), "00000000000000000");
  EXPECT_EQ(bank->RowOf(table, "id_pihak_lawan", "C000014")["npwp"].Text(), "0123456789012345");
}

TEST_F(Counterparties, JanuaryTakesBankValuesFromTheDecemberReport) {
  bank->CreateReport(2023, 12);
  bank->Exec("INSERT INTO " + bank->Table("lbi_2018_00_16", "202312_0") +
             " (flag_detail, id_pihak_lawan, npwp, no_telp) VALUES ('D01', '600123', '019998887776000', "
             "'0274998877'), ('D01', '008', '', '')");
  auto p = bank->Run("0016");
  ASSERT_EQ(p.status, "done") << p.message;
  auto bpr = bank->RowOf(table, "id_pihak_lawan", "600123");
  EXPECT_EQ(bpr["npwp"].Text(), "019998887776000");
  EXPECT_EQ(bpr["no_telp"].Text(), "0274998877");
  // An empty previous value does not count; the bank's own telephone wins.
  auto mandiri = bank->RowOf(table, "id_pihak_lawan", "008");
  EXPECT_EQ(mandiri["npwp"].Text(), "00000000000000000");
  EXPECT_EQ(mandiri["no_telp"].Text(), "0274777888");
}

TEST_F(Counterparties, AnIdentityMetByTwoOfficesKeepsTheLowestOfficesRow) {
  // The same bank borrows through offices 001 and 002 with different addresses.
  bank->Exec("UPDATE abp SET alamat = 'Alamat kantor satu' WHERE no_rekening = 'ABP/07-001'");
  bank->Exec("UPDATE abp SET alamat = 'Alamat kantor dua' WHERE no_rekening = 'ABP/15-001'");
  // And a customer of office 003 is also a bank code of office 001's placements.
  bank->Exec("UPDATE nasabah SET nasabah_id = '008' WHERE nasabah_id = 'C000003'");
  bank->Exec("UPDATE tabung SET nasabah_id = '008' WHERE nasabah_id = 'C000003'");
  bank->Exec("UPDATE kredit SET nasabah_id = '008' WHERE nasabah_id = 'C000003'");
  for (int run = 0; run < 4; ++run) {
    auto p = bank->Run("0016");
    ASSERT_EQ(p.status, "done") << p.message;
    EXPECT_EQ(bank->RowOf(table, "id_pihak_lawan", "600444")["alamat"].Text(), "Alamat kantor satu");
    EXPECT_EQ(bank->RowOf(table, "id_pihak_lawan", "008")["nama"].Text(), "BANK MANDIRI");
    EXPECT_EQ(bank->Count("SELECT COUNT(*) FROM " + table + " WHERE id_pihak_lawan IN ('600444', '008')"), 2);
  }
}

// The balances are read once for every office: each office gets the persons one
// statement of its own would meet (its office code, or an office code whose
// branch code it is, compared as the core's collation compares them).
TEST_F(Counterparties, TheMonthReadOnceGivesEachOfficeItsOwnPersons) {
  bank->Exec(
      "INSERT INTO app_kode_kantor (kode_kantor, nama_kantor, alamat_kantor, sandi_cabang) VALUES "
      "('K1', 'KAS', '', '002'), ('007', 'KAS 7', '', '001')");
  bank->Exec(
      "INSERT INTO nasabah (nasabah_id, nama_nasabah, alamat, jenis_debitur, kode_kantor, no_id, jenis_kelamin, "
      "jenis_id, kota_kab) VALUES ('X1', 'SATU', 'Jl. 1', '0', 'k1', '1', 'L', '1', '0391'), "
      "('X2', 'DUA', 'Jl. 2', '0', '003 ', '2', 'L', '1', '0391'), "
      "('X3', 'TIGA', 'Jl. 3', '0', '007', '3', 'L', '1', '0391'), "
      "('X4', 'EMPAT', 'Jl. 4', '0', '999', '4', 'L', '1', '0391'), "
      "('X5', 'LIMA', 'Jl. 5', '0', NULL, '5', 'L', '1', '0391')");
  for (const char* id : {"X1", "X2", "X3", "X4", "X5"}) {
    bank->Exec(
        std::string("INSERT INTO tabung (no_rekening, nasabah_id, kode_kantor, kode_keterkaitan, kode_bi_pemilik) "
                    "VALUES ('T") +
        id + "', '" + id + "', '001', '20', '')");
    bank->Exec(std::string("INSERT INTO tabung_history (no_rekening, tanggal, saldo_akhir) VALUES ('T") + id +
               "', '2024-01-31', 1000)");
  }
  auto p = bank->Run("0016");
  ASSERT_EQ(p.status, "done") << p.message;

  std::set<std::string> want, got;
  struct Source {
    const char *history, *account, *balance;
  };
  for (const auto& office : {"001", "002", "003"})
    for (const auto& s :
         {Source{"tabung_history", "tabung", "saldo_akhir"}, Source{"deposito_history", "deposito", "saldo_akhir"},
          Source{"kredit_history", "kredit", "saldo_bank"}}) {
      auto rows = bank->dbs.main->Query(
          std::string("SELECT a.nasabah_id FROM ") + s.history + " h JOIN " + s.account +
              " x ON h.no_rekening = x.no_rekening JOIN nasabah a ON x.nasabah_id = a.nasabah_id WHERE h." + s.balance +
              " > 0 AND h.tanggal = '2024-01-31' AND (a.kode_kantor = ? OR EXISTS (SELECT 1 FROM app_kode_kantor o "
              "WHERE o.kode_kantor = a.kode_kantor AND o.sandi_cabang = ?))",
          office, office);
      ASSERT_TRUE(rows) << rows.error().Message();
      for (const auto& r : *rows) want.insert(r[0].Text());
    }
  auto rows = bank->dbs.main->Query("SELECT id_pihak_lawan FROM " + table + " WHERE jenis_identitas <> ''");
  ASSERT_TRUE(rows) << rows.error().Message();
  for (const auto& r : *rows) got.insert(r[0].Text());
  EXPECT_EQ(got, want);
  EXPECT_EQ(want.count("X1") + want.count("X2") + want.count("X3"), 3u);
  EXPECT_EQ(want.count("X4") + want.count("X5"), 0u);
}

// A wide month is read in id ranges side by side: a person met twice in one
// office keeps the row one scan of the history in id order meets first.
TEST_F(Counterparties, AWideMonthKeepsTheRowOneScanMeetsFirst) {
  bank->Exec(
      "INSERT INTO nasabah (nasabah_id, nama_nasabah, alamat, jenis_debitur, kode_kantor, no_id, jenis_kelamin, "
      "jenis_id, kota_kab) VALUES ('W1', 'WIDE', 'Jl. W', '0', '001', '9', 'L', '1', '0391')");
  bank->Exec(
      "INSERT INTO tabung (no_rekening, nasabah_id, kode_kantor, kode_keterkaitan, kode_bi_pemilik) VALUES "
      "('TW1', 'W1', '001', '1', ''), ('TW2', 'W1', '001', '20', ''), ('TW3', 'W1', '001', '1', '')");
  bank->Exec(
      "INSERT INTO tabung_history (id, no_rekening, tanggal, saldo_akhir) VALUES (250000, 'TW1', '2024-01-31', "
      "1000), (150000, 'TW2', '2024-01-31', 1000), (100, 'TW3', '2024-01-31', 0)");
  auto p = bank->Run("0016");
  ASSERT_EQ(p.status, "done") << p.message;
  EXPECT_EQ(bank->RowOf(table, "id_pihak_lawan", "W1")["hub_dengan_pelapor"].Text(), "20");
}

// Two customers whose numbers clean to one identity (as the unique key compares
// it): office 003's is met first, in the savings, office 001's later, in the
// loans. The lower office's row wins, under the id and identity text of the
// first meeting, whether that row was still pending or written already (600
// more persons met in between).
TEST_F(Counterparties, ALowerOfficeMetLaterReplacesTheRowUnderItsFirstId) {
  for (int between : {0, 600}) {
    SCOPED_TRACE(between);
    bank->Exec("DELETE FROM tabung_history WHERE no_rekening LIKE 'TF%'");
    bank->Exec("DELETE FROM nasabah WHERE nasabah_id LIKE 'F%' OR nasabah_id IN ('C-9', 'c9')");
    bank->Exec(
        "INSERT INTO nasabah (nasabah_id, nama_nasabah, alamat, jenis_debitur, kode_kantor, no_id, "
        "jenis_kelamin, jenis_id, kota_kab) VALUES ('C-9', 'KANTOR TIGA', 'Jl. 3', '0', '003', '3', 'L', '1', "
        "'0391'), ('c9', 'KANTOR SATU', 'Jl. 1', '0', '001', '1', 'P', '1', '0391')");
    bank->Exec(
        "INSERT IGNORE INTO tabung (no_rekening, nasabah_id, kode_kantor, kode_keterkaitan, kode_bi_pemilik) "
        "VALUES ('TF0', 'C-9', '003', '20', '')");
    bank->Exec("INSERT INTO tabung_history (no_rekening, tanggal, saldo_akhir) VALUES ('TF0', '2024-01-31', 5)");
    if (between > 0) {
      bank->Exec(
          "INSERT INTO nasabah (nasabah_id, nama_nasabah, alamat, jenis_debitur, kode_kantor, no_id, "
          "jenis_kelamin, jenis_id, kota_kab) SELECT CONCAT('F', seq), 'ISI', 'Jl. F', '0', '002', seq, 'L', "
          "'1', '0391' FROM seq_1_to_" +
          std::to_string(between));
      bank->Exec(
          "INSERT IGNORE INTO tabung (no_rekening, nasabah_id, kode_kantor, kode_keterkaitan, kode_bi_pemilik) "
          "SELECT CONCAT('TF', seq), CONCAT('F', seq), '002', '20', '' FROM seq_1_to_" +
          std::to_string(between));
      bank->Exec(
          "INSERT INTO tabung_history (no_rekening, tanggal, saldo_akhir) SELECT CONCAT('TF', seq), "
          "'2024-01-31', 5 FROM seq_1_to_" +
          std::to_string(between));
    }
    bank->Exec(
        "INSERT IGNORE INTO kredit (no_rekening, nasabah_id, kode_kantor, kode_keterkaitan, bi_gol_debitur) "
        "VALUES ('KF9', 'c9', '001', '20', '')");
    bank->Exec("DELETE FROM kredit_history WHERE no_rekening = 'KF9'");
    bank->Exec("INSERT INTO kredit_history (no_rekening, tanggal, saldo_bank) VALUES ('KF9', '2024-01-31', 7)");

    auto p = bank->Run("0016");
    ASSERT_EQ(p.status, "done") << p.message;
    EXPECT_EQ(bank->Count("SELECT COUNT(*) FROM " + table + " WHERE id_pihak_lawan = 'C9'"), 1);
    auto row = bank->RowOf(table, "id_pihak_lawan", "C9");
    EXPECT_EQ(row["id_pihak_lawan"].Text(), "C9");
    EXPECT_EQ(row["nama"].Text(), "KANTOR SATU");
    EXPECT_EQ(row["no_identitas"].Text(), "1");
    // Numbered where it was first met: before every person met after it.
    EXPECT_EQ(bank->Count("SELECT COUNT(*) FROM " + table + " f JOIN " + table +
                          " c ON c.id_pihak_lawan = 'C9' WHERE f.id_pihak_lawan LIKE 'F%' AND f.id < c.id"),
              0);
    EXPECT_EQ(bank->Count("SELECT COUNT(*) FROM " + table + " WHERE id_pihak_lawan LIKE 'F%'"), between);
    // Persons first, numbered without a gap.
    EXPECT_EQ(bank->Count("SELECT MAX(id) - COUNT(*) FROM " + table + " WHERE jenis_identitas <> ''"), 0);
  }
}

TEST_F(Counterparties, NamesAndAddressesAreCutOnCharacterBoundaries) {
  std::string alamat;
  for (int i = 0; i < 80; ++i) alamat += "é";  // 160 bytes
  bank->Exec("ALTER TABLE nasabah MODIFY alamat VARCHAR(300)");
  bank->Exec("UPDATE nasabah SET alamat = CONCAT('x', '" + alamat + "') WHERE nasabah_id = 'C000001'");
  bank->Exec("UPDATE aba SET nama_bank = CONCAT('BANK ', REPEAT('ü', 30)) WHERE no_rekening = 'ABA-001'");
  auto p = bank->Run("0016");
  ASSERT_EQ(p.status, "done") << p.message;
  auto a = bank->RowOf(table, "id_pihak_lawan", "C000001")["alamat"].Text();
  EXPECT_EQ(a.size(), 149u);  // "x" and 74 whole characters of two bytes
  EXPECT_EQ(a, "x" + alamat.substr(0, 148));
  // LEFT(nama_bank, 50) is 35 characters of 65 bytes: cut to the whole characters within 50 bytes.
  std::string nama = "BANK ";
  for (int i = 0; i < 22; ++i) nama += "ü";
  EXPECT_EQ(bank->RowOf(table, "id_pihak_lawan", "002")["nama"].Text(), nama);
}

TEST_F(Counterparties, AStopEndsStoppedAndTheNextRunIsComplete) {
  auto r = bank->worker->StartHitung("0016", "202401", "202401_0");
  ASSERT_TRUE(r && *r);
  bank->worker->Stop("0016");
  bank->worker->Runner().WaitIdle();
  EXPECT_EQ(bank->worker->GetProgress("0016").status, "stopped");
  auto p = bank->Run("0016");
  ASSERT_EQ(p.status, "done") << p.message;
  EXPECT_EQ(bank->Count("SELECT COUNT(*) FROM " + table), 67);
}

TEST_F(Counterparties, AFailedWriteEndsTheRunInError) {
  bank->Exec("ALTER TABLE " + table + " DROP COLUMN no_telp");
  auto p = bank->Run("0016");
  EXPECT_EQ(p.status, "error");
  EXPECT_NE(p.message.find("statement gagal"), std::string::npos) << p.message;
}

}  // namespace
}  // namespace tarvik::service::lapbul

namespace tarvik::service::lapbul {
namespace {

TEST(CounterpartiesFirstGeneration, PersonsComeFromTheMonthEndSnapshots) {
  TARVIK_REQUIRE_DB();
  demobank::InterbankOptions io;
  io.customers = 6;
  io.gen2 = false;
  testsupport::InterbankBank bank(io);
  ASSERT_TRUE(bank.dbs.ok());
  bank.SetParam("LBI_VARIAN_PQA", "PQA Gen 1");
  const auto table = bank.Table("lbi_2018_00_16");
  ASSERT_EQ(bank.Run("0016").status, "done");
  EXPECT_EQ(bank.Count("SELECT COUNT(*) FROM " + table), 6 + 7);
  // Snapshots looked for in the snapshot database, which has none for the
  // month: the run ends "error" naming the first, and the rows stay.
  bank.SetParam("LBI_METODE_PERHITUNGAN", "RE Folder");
  auto p = bank.Run("0016");
  EXPECT_EQ(p.status, "error") << p.message;
  EXPECT_NE(p.message.find("tabung_240131"), std::string::npos) << p.message;
  EXPECT_EQ(bank.Count("SELECT COUNT(*) FROM " + table), 6 + 7);
}

// A source table gone (renamed away) ends the run "error" naming it; the
// previous rows stay, as Forms 06 and 11 keep theirs.
TEST_F(Counterparties, AMissingSourceEndsInErrorAndKeepsTheRows) {
  ASSERT_EQ(bank->Run("0016").status, "done");
  const int64_t before = bank->Count("SELECT COUNT(*) FROM " + table);
  ASSERT_GT(before, 0);
  for (const char* source : {"kredit_history", "tabung_history", "deposito_history"}) {
    SCOPED_TRACE(source);
    bank->Exec(std::string("RENAME TABLE ") + source + " TO " + source + "_lama");
    auto p = bank->Run("0016");
    EXPECT_EQ(p.status, "error") << p.message;
    EXPECT_NE(p.message.find(source), std::string::npos) << p.message;
    EXPECT_EQ(bank->Count("SELECT COUNT(*) FROM " + table), before);
    bank->Exec(std::string("RENAME TABLE ") + source + "_lama TO " + source);
  }
}

}  // namespace
}  // namespace tarvik::service::lapbul
