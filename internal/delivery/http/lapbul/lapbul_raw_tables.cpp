// The monthly report's raw table routes: its 46 form tables, under a registered
// LAPBUL prefix or as the core-banking templates.
#include "internal/delivery/http/lapbul/lapbul_handler.h"
#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/lapbul/lapbul_tables.h"

namespace tarvik::http::lapbul {

// Returns the data the shared raw table engine works from. The fields are set by designated
// initializers, which must follow the order in which RawTableConfig declares them.
report::RawTableConfig LapbulRawTables() {
  return {
      .open =
          [](auto& db, const auto& ctx, const report::RawName& n) {
            // The table, prefix and selector of the request are resolved by OpenFormTable, and
            // AsRawTable turns its outcome into the form the engine takes.
            return report::AsRawTable(service::lapbul::OpenFormTable(db, ctx, n.table, n.prefix, n.selector));
          },
      .sent_codes = {service::lapbul::LapbulLifecycle().Spec().kode_laporan},
      .dialect = report::RawDialect::kData,
      .select = {"Parameter table wajib diisi", "Data berhasil diambil"},
      .insert = {"Payload JSON tidak valid", "Data berhasil ditambahkan"},
      .update = {"Payload JSON tidak valid", "Data berhasil diperbarui"},
      .remove = {"Payload JSON tidak valid", "Data berhasil dihapus"},
      .remove_all = {"Payload JSON tidak valid", "Seluruh data berhasil dihapus"},
      .bulk = {"Payload JSON tidak valid", "Berhasil bulk insert %d baris"},
      .bulk_no_rows = "Tidak ada data untuk diinsert",
      .bulk_count_key = "",
      .insert_id_key = "",
  };
}

}  // namespace tarvik::http::lapbul
