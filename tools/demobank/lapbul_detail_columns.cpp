/*
 * Runs a fixed list of ALTER TABLE statements in order, one nullable column each. IF NOT EXISTS
 * makes a rerun skip the columns already there.
 */
#include "tools/demobank/lapbul_detail_columns.h"

namespace tarvik::demobank {

Status AddLapbulDetailColumns(database::Executor& main) {
  // clang-format off
  static const char* const statements[] = {
      "ALTER TABLE `lbi_2018_06_1` ADD COLUMN IF NOT EXISTS `nilai_yg_dperhtngkan_non_liq` DECIMAL(22,2) DEFAULT NULL",
      "ALTER TABLE `lbi_2018_07` ADD COLUMN IF NOT EXISTS `nilai_bersih_yg_direalisasikan` DECIMAL(22,2) DEFAULT NULL",
      "ALTER TABLE `lbi_2018_13` ADD COLUMN IF NOT EXISTS `jumlah` DECIMAL(22,2) DEFAULT NULL",
      "ALTER TABLE `lbi_2018_00_6` ADD COLUMN IF NOT EXISTS `jumlah` DECIMAL(22,2) DEFAULT NULL",
      "ALTER TABLE `lbi_2018_00_7` ADD COLUMN IF NOT EXISTS `kode_kantor` VARCHAR(10) DEFAULT NULL",
      "ALTER TABLE `lbi_2018_00_7` ADD COLUMN IF NOT EXISTS `baki_debet_netto` DECIMAL(22,2) DEFAULT NULL",
  };
  // clang-format on
  for (const char* sql : statements) {
    // The first failure ends the run. Columns added before it stay, because each ALTER commits on
    // its own, and a rerun passes over them.
    if (auto r = main.Exec(sql); !r) return Fail(r.error());
  }
  return {};
}

}  // namespace tarvik::demobank
