// A row of the report registry (status_pelaporan) as the report-list route answers it.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tarvik::domain {

// The registry's columns after `id`, in table order; each answered as text or null.
// clang-format off
inline constexpr std::array<const char*, 18> kReportRegistryColumns = {
    "kode_laporan",   "nama_laporan",   "periode",        "tahun",           "bulan",
    "tanggal",        "status_lapor",   "tanggal_dibuat", "tanggal_update",  "dibuat_oleh",
    "keterangan",     "jenis_pelaporan", "periode_pengiriman", "no_surat",   "prefix_table",
    "tgl_lunas_mulai", "tgl_lunas_selesai", "duplikasi_data"};

struct ReportRegistryRow {
  int64_t id = 0;
  std::array<std::optional<std::string>, kReportRegistryColumns.size()> values;
  // How many of the tables a report of its code owns exist in the reporting
  // database (`tabel_ada` of `tabel_total`); unset for a code without a table set.
  std::optional<int> tables_present;
  std::optional<int> tables_expected;

  nlohmann::ordered_json ToJSON() const;
};
// clang-format on

}  // namespace tarvik::domain
