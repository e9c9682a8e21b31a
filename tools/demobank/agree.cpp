#include "tools/demobank/agree.h"

#include <string>
#include <vector>

#include "pkg/errors/format.h"

namespace tarvik::demobank {
namespace {

// Whether `table` has `column` in the connection's default database.
Result<bool> Has(database::Executor& main, const std::string& table, const std::string& column) {
  auto row = main.QueryRow(
      "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? AND "
      "COLUMN_NAME = ?",
      table, column);
  if (!row) return Fail(row.error());
  return *row && (**row)[0].AsInt() > 0;
}

// The interest-receivable journal's balance of loan `h` at its date:
// accruals (4xx) less receipts (3xx), as the loan form reads it.
constexpr const char* kJournalPyad =
    "(SELECT COALESCE(SUM(CASE FLOOR(j.my_kode_trans / 100) WHEN 4 THEN j.bunga WHEN 3 THEN -j.bunga ELSE 0 END), 0) "
    "FROM ph_kredit_pyad j WHERE j.no_rekening = h.no_rekening AND j.tgl_trans <= h.tanggal)";

// The loans written off (a loan transaction of class 8) and the day of their
// first write-off.
constexpr const char* kWrittenOff =
    "(SELECT t.no_rekening, MIN(t.tgl_trans) AS tgl FROM kretrans t WHERE FLOOR(t.my_kode_trans / 100) = 8 "
    "GROUP BY t.no_rekening)";

// The net written-off principal of loan `h` at its date: write-offs (8xx)
// less their repayments (9xx), as the write-off forms read it.
constexpr const char* kNetWrittenOff =
    "(SELECT COALESCE(SUM(CASE FLOOR(t.my_kode_trans / 100) WHEN 8 THEN t.pokok WHEN 9 THEN -t.pokok ELSE 0 END), 0) "
    "FROM kretrans t WHERE t.no_rekening = h.no_rekening AND t.tgl_trans <= h.tanggal)";

// A written-off loan's two records agree at every date of the history: its
// written-off balance (`saldo_debius`) is the net of its write-off
// transactions. The part that wrote one did not write the other: a balance
// without transactions gets them, day by day (a write-off, or a repayment when
// the balance went down), and transactions without a balance give it.
Status AgreeWriteOffs(database::Executor& main) {
  for (const auto& [table, column] : {std::pair{"kredit_history", "saldo_debius"}, {"kretrans", "my_kode_trans"},
                                      {"kretrans", "pokok"}, {"kretrans", "tgl_trans"}}) {
    auto has = Has(main, table, column);
    if (!has) return Fail(has.error());
    if (!*has) return {};
  }
  std::string extra, values;
  for (const auto& [column, value] : {std::pair{"kode_trans", "IF(v.selisih > 0, '800', '900')"},
                                      {"keterangan", "IF(v.selisih > 0, 'HAPUS BUKU', 'ANGSURAN HAPUS BUKU')"}}) {
    auto has = Has(main, "kretrans", column);
    if (!has) return Fail(has.error());
    if (*has) extra += std::string(", ") + column, values += std::string(", ") + value;
  }
  auto days = main.Query(
      "SELECT DISTINCT DATE_FORMAT(h.tanggal, '%Y-%m-%d') FROM kredit_history h WHERE h.saldo_debius > 0 ORDER BY 1");
  if (!days) return Fail(fmt::Errorf("demobank: %w", days.error()));
  for (const auto& d : *days) {
    if (auto r = main.Exec("INSERT INTO kretrans (no_rekening, tgl_trans, my_kode_trans, pokok" + extra +
                               ") SELECT v.no_rekening, v.tanggal, IF(v.selisih > 0, 800, 900), ABS(v.selisih)" +
                               values + " FROM (SELECT h.no_rekening, h.tanggal, h.saldo_debius - " + kNetWrittenOff +
                               " AS selisih FROM kredit_history h WHERE h.tanggal = ? AND h.saldo_debius > 0) v WHERE "
                               "v.selisih <> 0 ORDER BY v.no_rekening",
                           d[0].Text());
        !r)
      return Fail(fmt::Errorf("demobank: %w", r.error()));
  }
  auto numbered = Has(main, "kretrans", "kretrans_id");
  if (!numbered) return Fail(numbered.error());
  std::vector<std::string> steps = {std::string("UPDATE kredit_history h SET h.saldo_debius = ") + kNetWrittenOff +
                                    " WHERE COALESCE(h.saldo_debius, 0) = 0 AND " + kNetWrittenOff + " > 0"};
  // Every transaction carries its own number, as in the core system.
  if (*numbered) steps.push_back("UPDATE kretrans SET kretrans_id = id WHERE kretrans_id IS NULL");
  for (const auto& sql : steps)
    if (auto r = main.Exec(sql); !r) return Fail(fmt::Errorf("demobank: %w", r.error()));
  return {};
}

}  // namespace

Status AgreeAccounts(database::Executor& main) {
  // Before the balances of the written-off loans are cleared from their write-off on.
  if (auto r = AgreeWriteOffs(main); !r) return r;
  std::vector<std::string> steps;
  auto need = [&](const std::string& table, const std::string& column) -> Result<bool> {
    return Has(main, table, column);
  };
  // A written-off loan has left the books: no balance or arrears at a month
  // end from its write-off on, and no longer open (the snapshot's reports keep
  // an open loan without a balance). The part that wrote the write-off is not
  // the one that wrote the balances. Before the two balances stand for each other.
  auto writeoffs = need("kretrans", "my_kode_trans");
  if (!writeoffs) return Fail(writeoffs.error());
  if (*writeoffs) {
    auto zeroed = [&](const std::string& table, std::initializer_list<const char*> columns) -> Result<std::string> {
      std::string set;
      for (const char* c : columns) {
        auto has = need(table, c);
        if (!has) return Fail(has.error());
        if (*has) set += (set.empty() ? "h." : ", h.") + std::string(c) + " = 0";
      }
      return set;
    };
    auto history = zeroed("kredit_history", {"baki_debet", "saldo_bank", "tunggakan_pokok", "tunggakan_bunga"});
    if (!history) return Fail(history.error());
    if (!history->empty())
      steps.push_back(std::string("UPDATE kredit_history h JOIN ") + kWrittenOff +
                      " w ON w.no_rekening = h.no_rekening SET " + *history + " WHERE h.tanggal >= w.tgl");
    auto loan = zeroed("kredit", {"baki_debet", "status"});
    if (!loan) return Fail(loan.error());
    if (!loan->empty())
      steps.push_back(std::string("UPDATE kredit h JOIN ") + kWrittenOff + " w ON w.no_rekening = h.no_rekening SET " +
                      *loan);
  }
  auto products = need("kredit", "kode_produk");
  if (!products) return Fail(products.error());
  if (*products) {
    auto usage = need("kredit", "slik_kode_jenis_penggunaan");
    if (!usage) return Fail(usage.error());
    steps.push_back(std::string("UPDATE kredit SET kode_produk = ") +
                    (*usage ? "IF(slik_kode_jenis_penggunaan = '3', 'K02', 'K01')" : "'K01'") +
                    " WHERE kode_produk IS NULL OR kode_produk NOT IN (SELECT p.kode_produk FROM kre_produk p)");
  }
  auto savings = need("tabung", "kode_produk");
  if (!savings) return Fail(savings.error());
  if (*savings)
    steps.push_back(
        "UPDATE tabung SET kode_produk = 'T01' WHERE kode_produk IS NULL OR kode_produk NOT IN (SELECT "
        "p.kode_produk FROM tab_produk p)");
  auto history = need("kredit_history", "saldo_bank");
  if (!history) return Fail(history.error());
  if (*history) {
    // The part that wrote the row set one of the two balances.
    steps.push_back("UPDATE kredit_history SET baki_debet = saldo_bank WHERE baki_debet = 0 AND saldo_bank <> 0");
    steps.push_back("UPDATE kredit_history SET saldo_bank = baki_debet WHERE saldo_bank = 0 AND baki_debet <> 0");
    steps.push_back(
        "INSERT IGNORE INTO nasabah (nasabah_id, nama_nasabah) SELECT DISTINCT k.nasabah_id, CONCAT('NASABAH ', "
        "k.nasabah_id) FROM kredit_history h JOIN kredit k ON k.no_rekening = h.no_rekening LEFT JOIN nasabah n ON "
        "n.nasabah_id = k.nasabah_id WHERE h.baki_debet > 0 AND n.nasabah_id IS NULL AND k.nasabah_id <> ''");
  }
  auto pyad = need("kredit_history", "saldo_pyad");
  if (!pyad) return Fail(pyad.error());
  auto journal = need("ph_kredit_pyad", "bunga");
  if (!journal) return Fail(journal.error());
  if (*pyad && *journal) {
    steps.push_back(std::string("UPDATE kredit_history h SET h.saldo_pyad = ") + kJournalPyad +
                    " WHERE h.saldo_pyad = 0");
  }
  for (const auto& sql : steps)
    if (auto r = main.Exec(sql); !r) return Fail(fmt::Errorf("demobank: %w", r.error()));
  if (!*pyad || !*journal) return {};
  // A balance the history holds without journal entries: its entries, day by
  // day, so the journal's running balance meets it at each date.
  auto days = main.Query("SELECT DISTINCT DATE_FORMAT(tanggal, '%Y-%m-%d') FROM kredit_history ORDER BY 1");
  if (!days) return Fail(fmt::Errorf("demobank: %w", days.error()));
  for (const auto& d : *days) {
    if (auto r = main.Exec(
            "INSERT INTO ph_kredit_pyad (no_rekening, tgl_trans, my_kode_trans, bunga) SELECT v.no_rekening, v.tanggal, "
            "IF(v.selisih > 0, 400, 300), ABS(v.selisih) FROM (SELECT h.no_rekening, h.tanggal, h.saldo_pyad - " +
                std::string(kJournalPyad) +
                " AS selisih FROM kredit_history h WHERE h.tanggal = ?) v WHERE v.selisih <> 0 ORDER BY v.no_rekening",
            d[0].Text());
        !r)
      return Fail(fmt::Errorf("demobank: %w", r.error()));
  }
  return {};
}

}  // namespace tarvik::demobank
