/*
 * Keeps module entries in the order they were added and answers by scanning them: a flat list of
 * lifecycles, or the first backup group whose name fits. Groups of the fixed lists are built
 * without the registry.
 */
#include "internal/service/report/module_registry.h"

#include <utility>

#include "pkg/tablemap/backup_groups.h"
#include "pkg/text/text.h"

namespace tarvik::service::report {

BackupGroup FixedBackupGroup(std::string_view name) {
  BackupGroup g{std::string(name), {}};
  if (auto tables = tablemap::BackupTablesByType(name)) g.tables.assign(tables->begin(), tables->end());
  return g;
}

void ModuleRegistry::Add(ModuleEntry entry) { entries_.push_back(std::move(entry)); }

std::vector<const Lifecycle*> ModuleRegistry::Lifecycles() const {
  std::vector<const Lifecycle*> out;
  for (const auto& e : entries_) out.insert(out.end(), e.lifecycles.begin(), e.lifecycles.end());
  return out;
}

// Both names are lowered before comparing, and the first module added wins a shared name. The
// result refers into entries_, so a later Add may leave it dangling.
std::optional<ModuleRegistry::GroupOf> ModuleRegistry::FindBackupGroup(std::string_view name) const {
  const std::string lower = text::ToLower(name);
  for (const auto& e : entries_)
    for (const auto& g : e.backup_groups)
      if (text::ToLower(g.name) == lower) return GroupOf{e, g};
  return std::nullopt;
}

}  // namespace tarvik::service::report
