#include "internal/service/maintenance/backup_reports.h"

#include <string>
#include <vector>

#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/ltbpr/ltbpr_tables.h"
#include "internal/service/obox/form_registry.h"
#include "internal/service/obox/obox_tables.h"
#include "internal/service/report/lifecycle.h"
#include "internal/service/scv/scv_tables.h"
#include "internal/service/slik/slik_tables.h"
#include "pkg/errors/format.h"
#include "pkg/tablemap/backup_groups.h"
#include "pkg/text/text.h"

namespace tarvik::service {

namespace {

// The modules whose reports hold a backup group's tables under their prefixes.
std::vector<const report::Lifecycle*> ReportModules(std::string_view type) {
  const std::string t = text::ToLower(type);
  if (t == tablemap::kLapbulTablesGroup || t == "pokok" || t == "mapping") return {&lapbul::LapbulLifecycle()};
  if (t == "slik") return {&slik::SlikLifecycle(), &slik::SlikLunasLifecycle()};
  if (t == "scv") return {&scv::ScvLifecycle()};
  if (t == "ltbpr") return {&ltbpr::LtbprLifecycle()};
  if (t == "obox") return {&obox::OboxLifecycle()};
  return {};
}

}  // namespace

Status CheckBackupPrefix(database::Executor& db, std::string_view type, std::string_view prefix) {
  if (prefix.empty()) return {};
  auto found = FindBackupReport(db, type, prefix);
  if (!found) return Fail(found.error());
  return {};
}

Result<BackupReport> FindBackupReport(database::Executor& db, std::string_view type, std::string_view prefix) {
  const auto modules = ReportModules(type);
  if (modules.empty()) return Fail(fmt::Sprintf("tipe backup tidak dikenal: %s", type), ErrorKind::Invalid);
  if (prefix.empty()) return BackupReport{modules.front()->Spec().kode_laporan, "", modules.front()->RunsModule()};
  std::string codes;
  for (const report::Lifecycle* lc : modules) {
    codes += (codes.empty() ? "" : " atau ") + lc->Spec().kode_laporan;
    if (!lc->PrefixWellFormed(prefix)) continue;
    auto st = lc->CheckPrefix(db, prefix);
    if (!st && !st.error().Is(ErrorKind::NotFound)) return Fail(st.error());
    if (!st) continue;
    auto row = db.QueryRow(
        "SELECT periode FROM status_pelaporan WHERE prefix_table = ? AND kode_laporan = ? ORDER BY id LIMIT 1",
        std::string(prefix), lc->Spec().kode_laporan);
    if (!row) return Fail(row.error());
    return BackupReport{lc->Spec().kode_laporan, *row ? (**row)[0].Text() : "", lc->RunsModule()};
  }
  return Fail(fmt::Sprintf("prefix %s bukan laporan %s yang terdaftar", prefix, codes), ErrorKind::Invalid);
}

Result<std::vector<std::string>> BackupTablesOf(std::string_view type) {
  if (auto obox = obox::BackupTables(text::ToLower(type)); !obox.empty()) return obox;
  auto list = tablemap::BackupTablesByType(type);
  if (!list) return Fail(list.error());
  return std::vector<std::string>(list->begin(), list->end());
}

}  // namespace tarvik::service
