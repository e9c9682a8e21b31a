// The backup groups as the backup service reads them from the modules'
// registry: OBOX's from its form registry, the others from the fixed lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/service/maintenance/backup_reports.h"
#include "internal/service/modules/report_modules.h"
#include "internal/service/obox/form_registry.h"
#include "pkg/tablemap/backup_groups.h"

namespace tarvik::service {
namespace {

TEST(BackupGroupsOf, OboxFollowsItsRegistryAndTheOthersTheFixedLists) {
  std::vector<std::string> obox;
  for (const auto& f : obox::Forms())
    if (!f.table.empty()) obox.push_back(f.table);
  for (const char* name : {"obox", "OBOX", "oBoX"}) {
    auto got = BackupTablesOf(ReportModules(), name);
    ASSERT_TRUE(got) << name;
    EXPECT_EQ(*got, obox) << name;
  }
  for (const char* name : {"full", "SCV", "ltbpr"}) {
    auto got = BackupTablesOf(ReportModules(), name);
    auto fixed = tablemap::BackupTablesByType(name);
    ASSERT_TRUE(got && fixed) << name;
    EXPECT_EQ(*got, std::vector<std::string>(fixed->begin(), fixed->end())) << name;
  }
  for (const char* name : {"", "obox ", "lapbul"}) {
    auto got = BackupTablesOf(ReportModules(), name);
    ASSERT_FALSE(got) << name;
    EXPECT_EQ(got.error().Message(), std::string("tipe backup tidak dikenal: ") + name);
    EXPECT_EQ(got.error().Kind(), ErrorKind::Invalid);
  }
  // Every group a backup can name belongs to a module with a report to name.
  for (const char* name : {"full", "mapping", "pokok", "slik", "scv", "ltbpr", "obox"}) {
    auto group = ReportModules().FindBackupGroup(name);
    ASSERT_TRUE(group) << name;
    EXPECT_FALSE(group->module.lifecycles.empty()) << name;
  }
}

}  // namespace
}  // namespace tarvik::service
