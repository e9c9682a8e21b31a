// The server's menu table: the menus it seeds and the pages without menu rows of
// their own. Written by the build from internal/service/menus/menu_table.h
// (tools/webmenus): change them there, never here.
export const MENUS = {
  "1": { label: "Home", path: "/app", icon: "LayoutDashboard", parent: "", order: 1 },
  "2": { label: "Laporan Bulanan BPR", path: "/app/lapbul-bpr", icon: "FileBarChart", parent: "", order: 2 },
  "2-2": { label: "Proses Laporan", path: "/app/lapbul-bpr/proses", icon: "Cpu", parent: "2", order: 3 },
  "2-3": { label: "Report", path: "/app/lapbul-bpr/report", icon: "BarChart2", parent: "2", order: 4 },
  "2-4": { label: "Pengaturan", path: "/app/lapbul-bpr/pengaturan", icon: "Sliders", parent: "2", order: 5 },
  "3": { label: "SLIK OJK", path: "/app/slik", icon: "ShieldCheck", parent: "", order: 3 },
  "3-1": { label: "Proses Laporan", path: "/app/slik/proses", icon: "Cpu", parent: "3", order: 1 },
  "3-8": { label: "Pelaporan Lunas", path: "/app/slik/lunas", icon: "CheckSquare", parent: "3", order: 2 },
  "3-2": { label: "Data Keuangan Debitur", path: "/app/slik/data-keuangan", icon: "Banknote", parent: "3", order: 3 },
  "3-3": { label: "Data Manajemen Debitur", path: "/app/slik/data-manajemen", icon: "Users", parent: "3", order: 4 },
  "3-4": { label: "History Data", path: "/app/slik/history", icon: "History", parent: "3", order: 5 },
  "3-5": { label: "Report", path: "/app/slik/report", icon: "ClipboardList", parent: "3", order: 6 },
  "3-6": { label: "Pengaturan", path: "/app/slik/pengaturan", icon: "SlidersHorizontal", parent: "3", order: 7 },
  "3-7": { label: "Daftar Debius", path: "/app/slik/debius", icon: "Database", parent: "3", order: 8 },
  "3-9": { label: "Daftar Hapus Tagih", path: "/app/slik/hapus-tagih", icon: "Trash2", parent: "3", order: 9 },
  "4": { label: "SCV LPS", path: "/app/scv-lps", icon: "DatabaseZap", parent: "", order: 4 },
  "4-1": { label: "Proses Laporan", path: "/app/scv/proses", icon: "Cpu", parent: "4", order: 1 },
  "4-2": { label: "Report", path: "/app/scv/report", icon: "FileText", parent: "4", order: 2 },
  "4-3": { label: "Pengaturan", path: "/app/scv/pengaturan", icon: "Settings2", parent: "4", order: 3 },
  "5": { label: "Laporan Tahunan BPR", path: "/app/ltbpr/proses", icon: "CalendarCheck2", parent: "", order: 5 },
  "6": { label: "OBOX", path: "/app/obox", icon: "Box", parent: "", order: 6 },
  "6-1": { label: "Proses Laporan", path: "/app/obox/proses", icon: "Cpu", parent: "6", order: 1 },
  "6-2": { label: "Entry Buku", path: "/app/obox/entry-buku", icon: "BookOpen", parent: "6", order: 2 },
  "6-3": { label: "Pengaturan", path: "/app/obox/pengaturan", icon: "Settings2", parent: "6", order: 3 },
  "7": { label: "Tingkat Kesehatan (TKS)", path: "/app/tks", icon: "Activity", parent: "", order: 7 },
  "7-1": { label: "Overview & Indikator", path: "/app/tks", icon: "Activity", parent: "7", order: 1 },
  "7-2": { label: "Profil Risiko", path: "/app/tks", icon: "ShieldAlert", parent: "7", order: 2 },
  "7-3": { label: "Tata Kelola (GCG)", path: "/app/tks", icon: "Award", parent: "7", order: 3 },
  "7-4": { label: "Matriks Komposit", path: "/app/tks", icon: "BarChart3", parent: "7", order: 4 },
  "99": { label: "Pengaturan Aplikasi", path: "/app/pengaturan", icon: "Settings", parent: "", order: 99 },
  "99-1": { label: "Patch Aplikasi", path: "/app/patch-aplikasi", icon: "Wrench", parent: "99", order: 1 },
  "99-2": { label: "SQL Analyzer", path: "/app/sql-analyzer", icon: "Terminal", parent: "99", order: 2 },
  "99-3": { label: "Backup Data", path: "/app/backup", icon: "Database", parent: "99", order: 3 },
  "99-4": { label: "Manajemen User", path: "/app/pengaturan/user", icon: "Users", parent: "99", order: 4 },
  "99-5": { label: "Manajemen Menu", path: "/app/pengaturan/menu", icon: "Menu", parent: "99", order: 5 },
  "99-6": { label: "Hak Akses Role", path: "/app/pengaturan/role", icon: "KeyRound", parent: "99", order: 6 },
  "99-7": { label: "Scheduler Config", path: "/app/utility/scheduler", icon: "CalendarClock", parent: "99", order: 7 },
  "99-9": { label: "About", path: "/app/about", icon: "Info", parent: "99", order: 99 },
} as const;

export type MenuId = keyof typeof MENUS;

export const SUB_PAGES = {
  "parameter": { title: "Parameter Sistem", path: "/app/pengaturan/parameter", icon: "SlidersHorizontal", under: "/app/pengaturan" },
  "log": { title: "Log Sistem", path: "/app/pengaturan/log", icon: "ScrollText", under: "/app/pengaturan" },
  "audit": { title: "Audit Penyesuaian", path: "/app/pengaturan/audit", icon: "ClipboardCheck", under: "/app/pengaturan" },
  "database": { title: "Konfigurasi Database", path: "/app/pengaturan/database", icon: "Database", under: "/app/pengaturan" },
} as const;

export type SubPageKey = keyof typeof SUB_PAGES;
