/*
 * Resolves a backup type to its module's lifecycles and a prefix to the one whose report is
 * registered; the prefix check runs that same lookup and drops its result.
 */
#include "internal/service/maintenance/backup_reports.h"

#include <string>
#include <vector>

#include "internal/service/report/lifecycle.h"
#include "pkg/errors/format.h"

namespace tarvik::service {

Status CheckBackupPrefix(const report::ModuleRegistry& modules, database::Executor& db, std::string_view type,
                         std::string_view prefix) {
  if (prefix.empty()) return {};
  auto found = FindBackupReport(modules, db, type, prefix);
  if (!found) return Fail(found.error());
  return {};
}

Result<BackupReport> FindBackupReport(const report::ModuleRegistry& modules, database::Executor& db,
                                      std::string_view type, std::string_view prefix) {
  const auto group = modules.FindBackupGroup(type);
  if (!group || group->module.lifecycles.empty())
    return Fail(fmt::Sprintf("tipe backup tidak dikenal: %s", type), ErrorKind::Invalid);
  const auto& lifecycles = group->module.lifecycles;
  // The first lifecycle stands for the whole group here, so their order decides the code recorded.
  if (prefix.empty())
    return BackupReport{lifecycles.front()->Spec().kode_laporan, "", lifecycles.front()->RunsModule()};
  std::string codes;
  for (const report::Lifecycle* lc : lifecycles) {
    // Added before the checks, so the refusal after the loop names each code tried: "SLIK atau
    // SLIK_LUNAS".
    codes += (codes.empty() ? "" : " atau ") + lc->Spec().kode_laporan;
    // The pattern test comes first, so a prefix that fits no lifecycle costs no SQL.
    if (!lc->PrefixWellFormed(prefix)) continue;
    auto st = lc->CheckPrefix(db, prefix);
    // NotFound only moves on to the next lifecycle; another error ends the search, or a failed
    // read would pass for an unregistered prefix.
    if (!st && !st.error().Is(ErrorKind::NotFound)) return Fail(st.error());
    if (!st) continue;
    auto row = db.QueryRow(
        "SELECT periode FROM status_pelaporan WHERE prefix_table = ? AND kode_laporan = ? ORDER BY id LIMIT 1",
        std::string(prefix), lc->Spec().kode_laporan);
    if (!row) return Fail(row.error());
    // No registry row gives an empty period, not an error.
    return BackupReport{lc->Spec().kode_laporan, *row ? (**row)[0].Text() : "", lc->RunsModule()};
  }
  return Fail(fmt::Sprintf("prefix %s bukan laporan %s yang terdaftar", prefix, codes), ErrorKind::Invalid);
}

Result<std::vector<std::string>> BackupTablesOf(const report::ModuleRegistry& modules, std::string_view type) {
  const auto group = modules.FindBackupGroup(type);
  if (!group) return Fail(fmt::Sprintf("tipe backup tidak dikenal: %s", type), ErrorKind::Invalid);
  return group->group.tables;
}

}  // namespace tarvik::service
