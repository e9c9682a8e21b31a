// The SCV raw table routes: the four SCV tables, under a registered SCV prefix,
// or the templates (no prefix). SCV has no raw-select.
#include "internal/delivery/http/report/json_body.h"
#include "internal/delivery/http/scv/scv_handler.h"
#include "internal/service/scv/scv_tables.h"
#include "pkg/text/text.h"

namespace tarvik::http::scv {

namespace svc = service::scv;

namespace {

// The web UI's bulk update names the report's table in full (prefix, "_", SCV
// table) with db "pelaporan" and no prefix: split it, so the prefix is checked
// as any other.
report::RawName SplitScvFullName(report::RawName n) {
  if (!n.prefix.empty() || text::ToLower(n.selector) != "pelaporan" || svc::FindTable(n.table)) return n;
  for (const auto& t : svc::Tables()) {
    std::string tail = "_" + t.table;
    if (n.table.size() <= tail.size() || !n.table.ends_with(tail)) continue;
    std::string prefix = n.table.substr(0, n.table.size() - tail.size());
    if (!svc::ScvLifecycle().PrefixWellFormed(prefix)) return n;
    n.table = t.table;
    n.prefix = prefix;
    return n;
  }
  return n;
}

}  // namespace

report::RawTableConfig ScvRawTables() {
  return {
      .open =
          [](auto& db, const auto& ctx, const report::RawName& n) {
            return report::AsRawTable(svc::Open(db, ctx, report::CleanName(n.prefix), n.table));
          },
      .known_table = [](std::string_view table) { return svc::FindTable(table) != nullptr; },
      .rename = SplitScvFullName,
      .sent_codes = {svc::ScvLifecycle().Spec().kode_laporan},
      .with_select = false,
      .where = report::WhereRule::kObject,
      .bad_json = "Invalid JSON payload",
      .bad_row = "Invalid row structure",
  };
}

}  // namespace tarvik::http::scv
