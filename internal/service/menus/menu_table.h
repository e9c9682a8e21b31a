// The web UI's menus: the one list that everything about a menu is written from.
// The rows the system database seeds (sys_ovra_menu, patch_sys.cpp), the pages a
// menu row may name (access/page_paths.cpp), the names a refusal gives a menu and
// the menus of the route table (access/route_menus.cpp), and the web's page list
// (web/src/lib/menus.ts, written by tools/webmenus) all read it.
#pragma once

#include <string_view>

namespace tarvik::menus {

// Whether a start inserts the row again into a bank's filled menu table.
enum class Seed {
  // Only into an empty table: a bank that deleted the row keeps it deleted.
  // The first release's rows, which a test keeps as they were: a bank keeps its
  // copy of a seeded row, so a menu changes by a new row, not an old one changed.
  kFirst,
  // At every start (IGNORE keeps the bank's own row), so a row added after the
  // first seed reaches the banks installed before it.
  kEveryStart,
};

// Who is given every right on the menu at each start (IGNORE keeps a right the
// bank already has). The administrator (role 1) is given every menu row either way.
enum class Grant { kAdministrator, kEveryRole };

struct Menu {
  // The web UI's item id; the UI shows an item only when its id is listed.
  std::string_view id;
  std::string_view label;
  std::string_view path;
  std::string_view icon;
  std::string_view parent;  // empty: top level (NULL)
  int order;
  // How a refusal names the menu; empty: the menu grants no right of its own.
  std::string_view refusal;
  Seed seed = Seed::kEveryStart;
  Grant grant = Grant::kAdministrator;
};

// clang-format off
inline constexpr Menu kMenus[] = {
    {"1", "Home", "/app", "LayoutDashboard", "", 1, "Home", Seed::kFirst},
    {"2", "Laporan Bulanan BPR", "/app/lapbul-bpr", "FileBarChart", "", 2, "", Seed::kFirst},
    {"2-2", "Proses Laporan", "/app/lapbul-bpr/proses", "Cpu", "2", 3, "LAPBUL › Proses Laporan", Seed::kFirst},
    {"2-3", "Report", "/app/lapbul-bpr/report", "BarChart2", "2", 4, "LAPBUL › Report", Seed::kFirst},
    {"2-4", "Pengaturan", "/app/lapbul-bpr/pengaturan", "Sliders", "2", 5, "LAPBUL › Pengaturan", Seed::kFirst},
    {"3", "SLIK OJK", "/app/slik", "ShieldCheck", "", 3, "", Seed::kFirst},
    {"3-1", "Proses Laporan", "/app/slik/proses", "Cpu", "3", 1, "SLIK › Proses Laporan", Seed::kFirst},
    {"3-8", "Pelaporan Lunas", "/app/slik/lunas", "CheckSquare", "3", 2, "SLIK › Pelaporan Lunas", Seed::kFirst},
    {"3-2", "Data Keuangan Debitur", "/app/slik/data-keuangan", "Banknote", "3", 3, "SLIK › Data Keuangan Debitur", Seed::kFirst},
    {"3-3", "Data Manajemen Debitur", "/app/slik/data-manajemen", "Users", "3", 4, "SLIK › Data Manajemen Debitur", Seed::kFirst},
    {"3-4", "History Data", "/app/slik/history", "History", "3", 5, "SLIK › History Data", Seed::kFirst},
    {"3-5", "Report", "/app/slik/report", "ClipboardList", "3", 6, "SLIK › Report", Seed::kFirst},
    {"3-6", "Pengaturan", "/app/slik/pengaturan", "SlidersHorizontal", "3", 7, "", Seed::kFirst},
    {"3-7", "Daftar Debius", "/app/slik/debius", "Database", "3", 8, "SLIK › Daftar Debius", Seed::kFirst},
    {"3-9", "Daftar Hapus Tagih", "/app/slik/hapus-tagih", "Trash2", "3", 9, "SLIK › Daftar Hapus Tagih", Seed::kEveryStart},
    {"4", "SCV LPS", "/app/scv-lps", "DatabaseZap", "", 4, "", Seed::kFirst},
    {"4-1", "Proses Laporan", "/app/scv/proses", "Cpu", "4", 1, "SCV › Proses Laporan", Seed::kFirst},
    {"4-2", "Report", "/app/scv/report", "FileText", "4", 2, "SCV › Report", Seed::kFirst},
    {"4-3", "Pengaturan", "/app/scv/pengaturan", "Settings2", "4", 3, "SCV › Pengaturan", Seed::kFirst},
    {"5", "Laporan Tahunan BPR", "/app/ltbpr/proses", "CalendarCheck2", "", 5, "Laporan Tahunan BPR", Seed::kFirst},
    {"6", "OBOX", "/app/obox", "Box", "", 6, "", Seed::kFirst},
    {"6-1", "Proses Laporan", "/app/obox/proses", "Cpu", "6", 1, "OBOX › Proses Laporan", Seed::kFirst},
    {"6-2", "Entry Buku", "/app/obox/entry-buku", "BookOpen", "6", 2, "OBOX › Entry Buku", Seed::kFirst},
    {"6-3", "Pengaturan", "/app/obox/pengaturan", "Settings2", "6", 3, "OBOX › Pengaturan", Seed::kFirst},
    // The health rating, which every role sees.
    {"7", "Tingkat Kesehatan (TKS)", "/app/tks", "Activity", "", 7, "", Seed::kEveryStart, Grant::kEveryRole},
    {"7-1", "Overview & Indikator", "/app/tks", "Activity", "7", 1, "", Seed::kEveryStart, Grant::kEveryRole},
    {"7-2", "Profil Risiko", "/app/tks", "ShieldAlert", "7", 2, "", Seed::kEveryStart, Grant::kEveryRole},
    {"7-3", "Tata Kelola (GCG)", "/app/tks", "Award", "7", 3, "", Seed::kEveryStart, Grant::kEveryRole},
    {"7-4", "Matriks Komposit", "/app/tks", "BarChart3", "7", 4, "", Seed::kEveryStart, Grant::kEveryRole},
    {"99", "Pengaturan Aplikasi", "/app/pengaturan", "Settings", "", 99, "Pengaturan Aplikasi", Seed::kFirst},
    {"99-1", "Patch Aplikasi", "/app/patch-aplikasi", "Wrench", "99", 1, "Pengaturan Aplikasi › Patch Aplikasi", Seed::kFirst},
    {"99-2", "SQL Analyzer", "/app/sql-analyzer", "Terminal", "99", 2, "Pengaturan Aplikasi › SQL Analyzer", Seed::kFirst},
    {"99-3", "Backup Data", "/app/backup", "Database", "99", 3, "Pengaturan Aplikasi › Backup Data", Seed::kFirst},
    {"99-4", "Manajemen User", "/app/pengaturan/user", "Users", "99", 4, "Pengaturan Aplikasi › Manajemen User", Seed::kFirst},
    {"99-5", "Manajemen Menu", "/app/pengaturan/menu", "Menu", "99", 5, "Pengaturan Aplikasi › Manajemen Menu", Seed::kFirst},
    {"99-6", "Hak Akses Role", "/app/pengaturan/role", "KeyRound", "99", 6, "Pengaturan Aplikasi › Hak Akses Role", Seed::kFirst},
    {"99-7", "Scheduler Config", "/app/utility/scheduler", "CalendarClock", "99", 7, "Pengaturan Aplikasi › Scheduler Config", Seed::kEveryStart},
    {"99-9", "About", "/app/about", "Info", "99", 99, "Pengaturan Aplikasi › About", Seed::kFirst},
};
// clang-format on

// Pages without menu rows of their own, listed under their menu's page; a role
// reaches them through that menu.
struct SubPage {
  std::string_view key;  // the web's name for it
  std::string_view title;
  std::string_view path;
  std::string_view icon;
  std::string_view under;  // the id of the menu whose page lists it
};

inline constexpr SubPage kSubPages[] = {
    {"parameter", "Parameter Sistem", "/app/pengaturan/parameter", "SlidersHorizontal", "99"},
    {"log", "Log Sistem", "/app/pengaturan/log", "ScrollText", "99"},
    {"audit", "Audit Penyesuaian", "/app/pengaturan/audit", "ClipboardCheck", "99"},
    {"database", "Konfigurasi Database", "/app/pengaturan/database", "Database", "99"},
};

// The menu of that id; a missing id fails the build where a constant asks for it.
consteval const Menu& MenuOf(std::string_view id) {
  for (const auto& m : kMenus)
    if (m.id == id) return m;
  throw "no menu of that id";
}

consteval std::string_view PathOf(std::string_view id) { return MenuOf(id).path; }

}  // namespace tarvik::menus
