// SLIK's raw table routes: a SLIK table of a registered SLIK report, or of the
// core-banking database. Body keys are read in any letter case, as every SLIK
// route reads them.
#include "internal/delivery/http/slik/report_kind.h"
#include "internal/delivery/http/slik/slik_handler.h"
#include "internal/service/slik/slik_tables.h"

namespace tarvik::http::slik {

report::RawTableConfig SlikRawTables() {
  return {
      .open = [](database::Executor& db, const service::report::DbContext& ctx,
                 const report::RawName& n) -> Result<report::RawTable> {
        auto ref = service::slik::CheckRawTable(db, ctx, n.selector, n.prefix, n.table);
        if (!ref) return std::unexpected(ref.error());
        auto live = service::report::LiveColumns(db, *ref);
        if (!live) return std::unexpected(live.error());
        service::report::ApplyFileLayout(*live, service::slik::SlikFileLayout(ref->table));
        return report::RawTable{std::move(*ref), std::move(*live)};
      },
      .admit = [](const Request& req, Response& res,
                  const report::RawName& n) { return AdmitPrefix(req, res, n.prefix); },
      .sent_codes = service::slik::SlikLifecycle().Spec().prefix_owner_codes,
      .dialect = report::RawDialect::kData,
      .keys_any_case = true,
      .select = {"Parameter table wajib diisi", "Data berhasil diambil"},
      .insert = {"Payload JSON tidak valid", "Data berhasil ditambahkan"},
      .update = {"Payload JSON tidak valid", "Data berhasil diperbarui"},
      .remove = {"Payload JSON tidak valid", "Data berhasil dihapus"},
      .bulk_count_key = "totalInserted",
      .insert_id_key = "",
  };
}

}  // namespace tarvik::http::slik
