// The annual report's raw table routes: its 29 tables, under a registered
// LTBPR prefix in the reporting database, or the templates (no prefix). Replies
// repeat their message as `message` and keep their keys in lexical order.
#include "internal/delivery/http/ltbpr/ltbpr_handler.h"
#include "internal/service/ltbpr/ltbpr_service.h"
#include "internal/service/ltbpr/ltbpr_tables.h"

namespace tarvik::http::ltbpr {

namespace rpt = service::report;

report::RawTableConfig LtbprRawTables(std::shared_ptr<service::ltbpr::LtbprService> svc) {
  return {
      .open = [svc](database::Executor& db, const rpt::DbContext& ctx,
                    const report::RawName& n) -> Result<report::RawTable> {
        report::RawTable t{{ctx.main_name, n.table}, {}};
        if (!n.prefix.empty()) {
          if (auto st = svc->CheckPrefix(db, n.prefix); !st) return std::unexpected(st.error());
          t.ref = {ctx.pelaporan_name, n.prefix + "_" + n.table};
        }
        auto live = rpt::LiveColumns(db, t.ref);
        if (!live) return std::unexpected(live.error());
        t.live = std::move(*live);
        rpt::ApplyFileLayout(t.live, service::ltbpr::LtbprFileLayout(n.table));
        return t;
      },
      .known_table = [](std::string_view table) { return service::ltbpr::IsLtbprTable(table); },
      .sent_codes = {service::ltbpr::LtbprLifecycle().Spec().kode_laporan},
      .where = report::WhereRule::kOptional,
      .echo_message = true,
      .sorted_keys = true,
  };
}

}  // namespace tarvik::http::ltbpr
