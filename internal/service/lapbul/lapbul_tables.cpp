/*
 * Turns the table name, report prefix and database selector of a request into a table that can be
 * worked on. OpenFormTable checks the bare name, then the prefix, builds the reference with
 * FormTableRef and reads the live columns last. Those columns get their file layout from
 * LapbulFileLayout before the result is returned.
 */
#include "internal/service/lapbul/lapbul_tables.h"

#include "internal/service/lapbul/form_registry.h"
#include "internal/service/lapbul/lapbul_service.h"
#include "pkg/errors/format.h"
#include "pkg/tablemap/tablemap.h"
#include "pkg/text/text.h"

namespace tarvik::service::lapbul {

report::TableRef FormTableRef(const report::DbContext& ctx, std::string_view table, std::string_view prefix,
                              std::string_view selector) {
  std::string name = prefix.empty() ? std::string(table) : std::string(prefix) + "_" + std::string(table);
  std::string sel = text::ToLower(selector);
  // "main" and "core" win even over a prefix, which then stays in the name: prefix p1 and table
  // lbi_2018_06 give p1_lbi_2018_06 in the main database.
  if (sel == "main" || sel == "core") return {ctx.main_name, name};
  if (sel == "pelaporan" || !prefix.empty()) return {ctx.pelaporan_name, name};
  return {ctx.main_name, name};
}

Result<FormTable> OpenFormTable(database::Executor& db, const report::DbContext& ctx, std::string_view table,
                                std::string_view prefix, std::string_view selector) {
  std::string shown = prefix.empty() ? std::string(table) : std::string(prefix) + "_" + std::string(table);
  if (!IsFormTable(table)) return Fail(fmt::Sprintf("tabel %s bukan tabel laporan bulanan", shown), ErrorKind::Invalid);
  if (!prefix.empty()) {
    if (auto st = LapbulLifecycle().CheckPrefix(db, prefix); !st) {
      if (st.error().Is(ErrorKind::NotFound)) return Fail(report::kMsgReportDeleted, ErrorKind::Invalid);
      // Errors other than NotFound and Invalid pass through unchanged, so that they do not read as
      // a refused table name.
      if (!st.error().Is(ErrorKind::Invalid)) return std::unexpected(st.error());
      return Fail(fmt::Sprintf("tabel %s bukan tabel laporan bulanan", shown), ErrorKind::Invalid);
    }
  }
  FormTable out{FormTableRef(ctx, table, prefix, selector), {}};
  auto live = report::LiveColumns(db, out.ref);
  if (!live) return std::unexpected(live.error());
  if (live->empty()) return Fail(fmt::Sprintf("tabel %s tidak ditemukan", shown), ErrorKind::Invalid);
  out.live = std::move(*live);
  report::ApplyFileLayout(out.live, LapbulFileLayout(table));
  return out;
}

report::FileLayout LapbulFileLayout(std::string_view table) {
  return {"LAPBUL", tablemap::LapbulTableDefs().Find(table)};
}

}  // namespace tarvik::service::lapbul
