// The same bank gives the same OBOX forms on every run: rows and their ids
// alike, whatever path the server takes to read the sources.
#include <string>
#include <vector>

#include "tests/internal/service/obox/obox_worker_fixture.h"
#include "tests/support/run_twice.h"

namespace tarvik::testsupport {
namespace {

using OboxDeterminism = OboxWorkerFixture;

struct Form {
  const char* code;
  const char* table;
  size_t at_least;  // rows the fixture gives the form, so that its order is tested
};

const Form kForms[] = {
    {"cr006", "obx_cr_006", 3},  {"cr007", "obx_cr_007", 1}, {"cr008", "obx_cr_008", 3}, {"cr009", "obx_cr_009", 1},
    {"lq003", "obx_lq_003", 3},  {"lq004", "obx_lq_004", 3}, {"lq005", "obx_lq_005", 1}, {"lq006", "obx_lq_006", 1},
    {"op001", "obx_op_001", 14}, {"op002", "obx_op_002", 1}, {"op003", "obx_op_003", 8},
};

// Ties that only the order of a read would break: loans of several offices
// repaying and disbursing the same amounts on days that run back as their
// numbers rise, and forms that keep three rows. Between the runs the sources
// gain the indexes a bank might add, so the server may read them along
// another path (the date's order instead of the ids').
TEST_F(OboxDeterminism, SameRowsUnderSameIdsWhateverPathTheReadsTake) {
  SetParam("OBX_JUMLAH_DATA", "3");
  Exec(
      "INSERT INTO kredit (no_rekening, nasabah_id, kode_kantor, bi_sifat, tgl_realisasi, tgl_jatuh_tempo, "
      "bi_gol_debitur, type_kredit, jml_pinjaman, type_kolek, kode_chanelling) SELECT CONCAT('OBXT', LPAD(seq, 3, "
      "'0')), CONCAT('OBX', LPAD(seq % 12 + 1, 4, '0')), LPAD(seq % 3 + 1, 3, '0'), '1', IF(seq % 2, '2024-01-10', "
      "'2025-01-31' - INTERVAL seq % 7 DAY), '2027-01-10', '874', '101', 300000000, '001', '000' FROM seq_1_to_12");
  Exec(
      "INSERT INTO kredit_history (no_rekening, tanggal, baki_debet, plafond, jaminan_diperhitungkan, kolektibilitas, "
      "my_kolek_number, saldo_bank) SELECT no_rekening, '2025-01-31', 290000000, 300000000, 0, 'L', 1, 290000000 FROM "
      "kredit WHERE no_rekening LIKE 'OBXT%'");
  Exec(
      "INSERT INTO kretrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok, keterangan) SELECT no_rekening, "
      "tgl_realisasi, 100, '100', 300000000, 'Pencairan kredit' FROM kredit WHERE no_rekening LIKE 'OBXT%'");
  Exec(
      "INSERT INTO kretrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok, keterangan) SELECT no_rekening, "
      "'2025-01-31' - INTERVAL (13 - CAST(SUBSTRING(no_rekening, 5) AS UNSIGNED)) % 7 DAY, 300, '300', 10000000, "
      "'Angsuran pokok' FROM kredit WHERE no_rekening LIKE 'OBXT%' AND tgl_realisasi < '2025-01-01'");
  // Years of older transactions and entries, so that an index on the date
  // is worth walking for the window.
  Exec(
      "INSERT INTO kretrans (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok, keterangan) SELECT "
      "CONCAT('OBXOLD', seq % 500), '2020-01-01' + INTERVAL seq % 1500 DAY, 300, '300', 1000, 'Angsuran pokok' FROM "
      "seq_1_to_30000");
  Exec(
      "INSERT INTO obx_entry_buku (jenis, sandi_kantor, tanggal, jml_stok_awal, tambahan_stok, jml_digunakan, "
      "jml_rusak, jml_hilang, jml_stok_akhir) SELECT seq % 2 + 1, LPAD(seq % 4 + 1, 3, '0'), '2020-01-01' + INTERVAL "
      "seq % 1500 DAY, 100, 0, 0, 0, 0, 100 FROM seq_1_to_20000");

  std::vector<std::vector<std::string>> first;
  for (int run = 0; run < 2; ++run) {
    if (run == 1)
      for (const char* sql : {"ALTER TABLE kretrans ADD INDEX idx_kode_tgl (my_kode_trans, tgl_trans)",
                              "ALTER TABLE obx_entry_buku ADD INDEX idx_tgl (tanggal, jenis)",
                              "ALTER TABLE kredit ADD INDEX idx_pinjaman (jml_pinjaman)",
                              "ANALYZE TABLE kretrans, obx_entry_buku, kredit, kredit_history"})
        Exec(sql);
    for (size_t f = 0; f < std::size(kForms); ++f) {
      const Form& form = kForms[f];
      auto st = Run(form.code);
      ASSERT_EQ(st.status, "done") << form.code << ": " << st.message;
      auto rows = RowsById(*dbs->main, Table(form.table));
      if (run == 0) {
        EXPECT_GE(rows.size(), form.at_least) << form.code;
        first.push_back(std::move(rows));
      } else {
        ExpectSameRows(form.code, first[f], rows);
      }
    }
  }
}

}  // namespace
}  // namespace tarvik::testsupport
