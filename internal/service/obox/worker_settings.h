// What the OBOX form workers read of the settings and of the core's optional
// columns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/database/database.h"

namespace tarvik::service {
class SysParamService;
}

namespace tarvik::service::obox {

// The seven optional select expressions of the credit forms (c = nasabah,
// b = kredit), in order: no_cif_slik, no_rekening_slik, slik_kode_sektor_ekonomi,
// slik_kode_jenis_penggunaan, slik_npwp, jenis_debitur, kode_kelompok_kredit.
std::vector<std::string> GetCrFallbackColumns(database::Executor& db, std::string_view schema);
// The three of the liquidity forms: no_cif_slik, slik_npwp, jenis_debitur.
std::vector<std::string> GetLqFallbackColumns(database::Executor& db, std::string_view schema);

// The settings every credit form reads.
struct CrSettings {
  bool gen2 = false;
  std::string varian;        // "PQA Gen 2" or LBI_VARIAN_PQA
  std::string metode;        // LBI_METODE_PERHITUNGAN
  std::string versi_agunan;  // LBI_VERSI_AGUNAN
  int64_t n = 100;           // OBX_JUMLAH_DATA
};
CrSettings ReadCrSettings(SysParamService& params, database::Executor& db, const std::string& main_name);
// A switch: trimmed and upper-cased equal to "YA".
bool IsOn(SysParamService& params, std::string_view key);

}  // namespace tarvik::service::obox
