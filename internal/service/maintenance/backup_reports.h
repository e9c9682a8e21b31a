// Which registered reports a by-type backup or restore may name by prefix. A
// backup group's tables are one module's report tables (each module registers
// its groups: LAPBUL's tables, "pokok" and "mapping" the monthly report's,
// "slik" those of the SLIK monthly and paid-off reports, "scv", "ltbpr" and
// "obox" their module's), so a prefix is used only when it matches one of that
// module's patterns and is registered for it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/service/report/module_registry.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service {

// Passes an empty prefix (the core-banking templates) and a prefix of a
// registered report of the type's module; runs no SQL for a prefix that matches
// none of the module's patterns. Fails Invalid "prefix <p> bukan laporan <KODE>
// yang terdaftar" ("SLIK atau SLIK_LUNAS" for the SLIK group), Invalid "tipe
// backup tidak dikenal: <type>", or with the registry read's error.
Status CheckBackupPrefix(const report::ModuleRegistry& modules, database::Executor& db, std::string_view type,
                         std::string_view prefix);

// The registered report a backup group's prefix names, as its registry row has it.
struct BackupReport {
  std::string kode_laporan;  // "LAPBUL", "SLIK_LUNAS", ...
  std::string periode;
  std::string runs_module;  // the module its runs and holds are kept under (SLIK_LUNAS's: SLIK)
};
// CheckBackupPrefix, and the report's registry code and period; an empty prefix
// gives the group's module code and no period.
Result<BackupReport> FindBackupReport(const report::ModuleRegistry& modules, database::Executor& db,
                                      std::string_view type, std::string_view prefix);

// The template tables of a backup group, in backup order, as its module
// registered them; a name of no group gets Invalid "tipe backup tidak dikenal:
// <type>".
Result<std::vector<std::string>> BackupTablesOf(const report::ModuleRegistry& modules, std::string_view type);

}  // namespace tarvik::service
