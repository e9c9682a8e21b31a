// The menu rows a bank received at its installation stay its own: a start
// inserts a row only where it is missing, never over the bank's copy.
#include <gtest/gtest.h>

#include <string_view>
#include <tuple>

#include "internal/service/menus/menu_table.h"

using namespace tarvik;

namespace {

// The texts are views on string literals, which live as long as the program. An empty parent marks
// a top-level menu.
struct FirstSeedRow {
  std::string_view id, label, path, icon, parent;
  int order;
};

// The rows of the first release's seed, as every bank installed with it holds them.
// clang-format off
constexpr FirstSeedRow kFirstSeed[] = {
    {"1", "Home", "/app", "LayoutDashboard", "", 1},
    {"2", "Laporan Bulanan BPR", "/app/lapbul-bpr", "FileBarChart", "", 2},
    {"2-2", "Proses Laporan", "/app/lapbul-bpr/proses", "Cpu", "2", 3},
    {"2-3", "Report", "/app/lapbul-bpr/report", "BarChart2", "2", 4},
    {"2-4", "Pengaturan", "/app/lapbul-bpr/pengaturan", "Sliders", "2", 5},
    {"3", "SLIK OJK", "/app/slik", "ShieldCheck", "", 3},
    {"3-1", "Proses Laporan", "/app/slik/proses", "Cpu", "3", 1},
    {"3-8", "Pelaporan Lunas", "/app/slik/lunas", "CheckSquare", "3", 2},
    {"3-2", "Data Keuangan Debitur", "/app/slik/data-keuangan", "Banknote", "3", 3},
    {"3-3", "Data Manajemen Debitur", "/app/slik/data-manajemen", "Users", "3", 4},
    {"3-4", "History Data", "/app/slik/history", "History", "3", 5},
    {"3-5", "Report", "/app/slik/report", "ClipboardList", "3", 6},
    {"3-6", "Pengaturan", "/app/slik/pengaturan", "SlidersHorizontal", "3", 7},
    {"3-7", "Daftar Debius", "/app/slik/debius", "Database", "3", 8},
    {"3-9", "Daftar Hapus Tagih", "/app/slik/hapus-tagih", "Trash2", "3", 9},
    {"4", "SCV LPS", "/app/scv-lps", "DatabaseZap", "", 4},
    {"4-1", "Proses Laporan", "/app/scv/proses", "Cpu", "4", 1},
    {"4-2", "Report", "/app/scv/report", "FileText", "4", 2},
    {"4-3", "Pengaturan", "/app/scv/pengaturan", "Settings2", "4", 3},
    {"5", "Laporan Tahunan BPR", "/app/ltbpr/proses", "CalendarCheck2", "", 5},
    {"6", "OBOX", "/app/obox", "Box", "", 6},
    {"6-1", "Proses Laporan", "/app/obox/proses", "Cpu", "6", 1},
    {"6-2", "Entry Buku", "/app/obox/entry-buku", "BookOpen", "6", 2},
    {"6-3", "Pengaturan", "/app/obox/pengaturan", "Settings2", "6", 3},
    {"99", "Pengaturan Aplikasi", "/app/pengaturan", "Settings", "", 99},
    {"99-1", "Patch Aplikasi", "/app/patch-aplikasi", "Wrench", "99", 1},
    {"99-2", "SQL Analyzer", "/app/sql-analyzer", "Terminal", "99", 2},
    {"99-3", "Backup Data", "/app/backup", "Database", "99", 3},
    {"99-4", "Manajemen User", "/app/pengaturan/user", "Users", "99", 4},
    {"99-5", "Manajemen Menu", "/app/pengaturan/menu", "Menu", "99", 5},
    {"99-6", "Hak Akses Role", "/app/pengaturan/role", "KeyRound", "99", 6},
    {"99-7", "Scheduler Config", "/app/utility/scheduler", "CalendarClock", "99", 7},
    {"99-9", "About", "/app/about", "Info", "99", 99},
};
// clang-format on

const menus::Menu* MenuWithId(std::string_view id) {
  // The loop variable is a reference, so the pointer returned leads into the table itself. A copy
  // would be gone once the function returns.
  for (const auto& m : menus::kMenus)
    if (m.id == id) return &m;
  return nullptr;
}

TEST(MenuSeed, TheFirstSeedsRowsStayAsTheyWere) {
  // The check runs in one direction only: each row of the first seed must be in the table, while
  // the table may hold further rows, such as the group under 7. New menus therefore need no change
  // here.
  for (const auto& f : kFirstSeed) {
    // Rows are found by id, so moving a row within the table is allowed.
    const menus::Menu* m = MenuWithId(f.id);
    // A missing row ends the test at once, because the next check reads through the pointer.
    ASSERT_NE(m, nullptr) << "menu row " << f.id
                          << " of the first seed is gone, but every bank installed with it still holds it: "
                             "leave it in the table and add a new row for the new menu";
    // Five fields are compared in one step. The seed member is not among them, so it can change
    // without failing here. A difference does not end the loop, so one run names all the rows that
    // were changed.
    EXPECT_EQ(std::tie(m->label, m->path, m->icon, m->parent, m->order),
              std::tie(f.label, f.path, f.icon, f.parent, f.order))
        << "menu row " << f.id
        << " of the first seed changed, but a bank keeps the copy it was installed with, so the change would reach "
           "new installations only: keep this row as it was and add a new row (a new id) instead";
  }
}

// A row added later reaches every installed bank unless it says otherwise.
TEST(MenuSeed, ANewRowReachesEveryInstalledBank) {
  // The seed member is left out of the braces, so the value checked below is the default of the
  // type.
  const menus::Menu plain{"x-1", "Baru", "/app/baru", "Info", "99", 10, ""};
  // With another default, a menu added without naming its seed would be missing in banks whose
  // menu table is already filled, and nobody would be told.
  EXPECT_EQ(plain.seed, menus::Seed::kEveryStart);
}

}  // namespace
