#include "tools/demobank/scale.h"

#include "pkg/errors/format.h"

namespace tarvik::demobank {

Status AddScale(database::Executor& main, int loans, int savings, const std::string& tanggal) {
  const int customers = std::max(1, savings / 2);
  const std::string c = std::to_string(customers);
  const std::string office = "LPAD(1 + seq % 4, 3, '0')";
  const std::string cif = "CONCAT('N', LPAD(1 + seq % " + c + ", 8, '0'))";
  std::vector<std::string> sql = {
      "INSERT IGNORE INTO nasabah (nasabah_id, nama_nasabah, alamat, jenis_debitur) SELECT CONCAT('N', LPAD(seq, 8, "
      "'0')), CONCAT('Nasabah Demo ', seq), CONCAT('Desa Demo RT ', LPAD(1 + seq % 20, 2, '0')), IF(seq % 5 = 0, "
      "'2', '1') FROM seq_1_to_" +
          c,
  };
  if (loans > 0) {
    const std::string n = std::to_string(loans);
    const std::string rek = "CONCAT('KS', LPAD(seq, 9, '0'))";
    sql.push_back("INSERT IGNORE INTO kredit (no_rekening, nasabah_id, kode_kantor) SELECT " + rek + ", " + cif + ", " +
                  office + " FROM seq_1_to_" + n);
    sql.push_back(
        "INSERT INTO kredit_history (no_rekening, tanggal, saldo_bank, nilai_ckpn, saldo_pyad, kolektibilitas) "
        "SELECT " +
        rek + ", '" + tanggal +
        "', 1000000 + (seq * 7919) % 250000000, (seq * 31) % 500000, "
        "(seq * 17) % 200000, 1 + (seq % 20 = 0) + (seq % 50 = 0) FROM seq_1_to_" +
        n);
  }
  if (savings > 0) {
    const std::string n = std::to_string(savings);
    const std::string rek = "CONCAT('TS', LPAD(seq, 9, '0'))";
    sql.push_back("INSERT IGNORE INTO tabung (no_rekening, nasabah_id, kode_kantor) SELECT " + rek + ", " + cif + ", " +
                  office + " FROM seq_1_to_" + n);
    sql.push_back("INSERT INTO tabung_history (no_rekening, tanggal, saldo_akhir) SELECT " + rek + ", '" + tanggal +
                  "', 50000 + (seq * 104729) % 40000000 FROM seq_1_to_" + n);
  }
  for (const auto& s : sql) {
    if (auto r = main.Exec(s); !r) return Fail(fmt::Errorf("data skala besar: %w", r.error()));
  }
  return {};
}

}  // namespace tarvik::demobank
