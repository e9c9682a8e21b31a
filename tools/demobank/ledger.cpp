/*
 * Copies the acc_history balances of the given dates into one table per date, first in the
 * connection's default database and then, when a second name is given, in that database too. Both
 * copies read acc_history of the default database, so it must be filled beforehand. The first
 * statement that fails ends the run, and what was written before it stays.
 */
#include "tools/demobank/ledger.h"

#include "pkg/errors/format.h"

namespace tarvik::demobank {

Status CreateSnapshotTables(database::Executor& main, const std::string& snapshot_db,
                            const std::vector<std::string>& dates) {
  if (!snapshot_db.empty()) {
    if (auto r = main.Exec("CREATE DATABASE IF NOT EXISTS " + database::Quote(snapshot_db)); !r) {
      return Fail(fmt::Errorf("demobank: %w", r.error()));
    }
  }
  for (const auto& date : dates) {
    if (date.size() != 10) return Fail(fmt::Sprintf("demobank: tanggal %s bukan YYYY-MM-DD", date));
    // 2024-01-31 gives acc_240131; the length check above keeps these offsets inside the string.
    std::string table = "acc_" + date.substr(2, 2) + date.substr(5, 2) + date.substr(8, 2);
    std::vector<std::string> targets{database::Quote(table)};
    if (!snapshot_db.empty()) targets.push_back(database::Qualified(snapshot_db, table));
    for (const auto& t : targets) {
      auto r = main.Exec("CREATE TABLE IF NOT EXISTS " + t +
                         " (kode_kantor VARCHAR(5), kode_perk VARCHAR(20), saldo_akhir DECIMAL(20,2)) "
                         "DEFAULT CHARSET=utf8mb4");
      if (!r) return Fail(fmt::Errorf("demobank: %w", r.error()));
      r = main.Exec(
          "INSERT INTO " + t + " SELECT kode_kantor, kode_perk, saldo_akhir FROM acc_history WHERE tanggal = ?", date);
      if (!r) return Fail(fmt::Errorf("demobank: %w", r.error()));
    }
  }
  return {};
}

}  // namespace tarvik::demobank
