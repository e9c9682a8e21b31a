// The OBOX raw table routes: the module's own tables, under a registered OBOX
// prefix. The single-row writes always name the reporting database; a read
// answers HTTP 200 throughout, and a report table that was never made reads as
// the template's columns without rows.
#include "internal/delivery/http/obox/obox_handler.h"
#include "internal/service/obox/obox_tables.h"

namespace tarvik::http::obox {

report::RawTableConfig OboxRawTables() {
  return {
      .open =
          [](auto& db, const auto& ctx, const report::RawName& n) {
            return report::AsRawTable(service::obox::OpenOboxTable(db, ctx, n.selector, n.prefix, n.table));
          },
      .sent_codes = {service::obox::OboxLifecycle().Spec().kode_laporan},
      .select_refused_status = 200,
      .select_failed_status = 200,
      .select_template_columns = true,
      .write_selector = "pelaporan",
      .where = report::WhereRule::kNotEmpty,
  };
}

}  // namespace tarvik::http::obox
