// The report modules as the rooms that stand above them reach them (backup and
// restore, the report lists): each module adds its own entry (its
// RegisterModule), and the composition root fills the process's registry once,
// so none of those rooms names a module.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/service/report/lifecycle.h"

namespace tarvik::service::report {

// Report tables that a backup copies together: the name stored files and
// requests carry, and the template tables in backup order.
struct BackupGroup {
  std::string name;
  std::vector<std::string> tables;
};

// A group of the fixed lists (tablemap::BackupTablesByType); a name of none
// gives a group without tables.
BackupGroup FixedBackupGroup(std::string_view name);

struct ModuleEntry {
  // The module's kinds of report, its own first (SLIK's paid-off reports keep
  // the monthly ones' tables).
  std::vector<const Lifecycle*> lifecycles;
  // The groups whose tables are its reports' (and its templates under no prefix).
  std::vector<BackupGroup> backup_groups;
};

// Filled before it is shared; reading it is then safe from every thread.
class ModuleRegistry {
 public:
  void Add(ModuleEntry entry);

  // Every module's lifecycles, in the order the modules were added.
  std::vector<const Lifecycle*> Lifecycles() const;

  struct GroupOf {
    const ModuleEntry& module;
    const BackupGroup& group;
  };
  // The backup group of the name in any letter case (blanks count), with the
  // module that holds it; nullopt when no module has one of that name.
  std::optional<GroupOf> FindBackupGroup(std::string_view name) const;

 private:
  std::vector<ModuleEntry> entries_;
};

}  // namespace tarvik::service::report
