#include "internal/delivery/http/access/route_menus.h"

#include <algorithm>
#include <tuple>

#include "internal/service/menus/menu_table.h"
#include "pkg/text/text.h"

namespace tarvik::http {

namespace {

// The menus' pages (sys_ovra_menu.path) that grant rights.
constexpr std::string_view kHome = menus::PathOf("1");
constexpr std::string_view kLapbulProses = menus::PathOf("2-2");
constexpr std::string_view kLapbulReport = menus::PathOf("2-3");
constexpr std::string_view kLapbulPengaturan = menus::PathOf("2-4");
constexpr std::string_view kSlikProses = menus::PathOf("3-1");
constexpr std::string_view kSlikLunas = menus::PathOf("3-8");
constexpr std::string_view kSlikKeuangan = menus::PathOf("3-2");
constexpr std::string_view kSlikManajemen = menus::PathOf("3-3");
constexpr std::string_view kSlikHistory = menus::PathOf("3-4");
constexpr std::string_view kSlikReport = menus::PathOf("3-5");
constexpr std::string_view kSlikDebius = menus::PathOf("3-7");
constexpr std::string_view kSlikHapusTagih = menus::PathOf("3-9");
constexpr std::string_view kScvProses = menus::PathOf("4-1");
constexpr std::string_view kScvReport = menus::PathOf("4-2");
constexpr std::string_view kScvPengaturan = menus::PathOf("4-3");
constexpr std::string_view kLtbpr = menus::PathOf("5");
constexpr std::string_view kOboxProses = menus::PathOf("6-1");
constexpr std::string_view kOboxEntryBuku = menus::PathOf("6-2");
constexpr std::string_view kOboxPengaturan = menus::PathOf("6-3");
// The application settings page; the parameter, log, audit and database pages
// sit under it without menu rows of their own.
constexpr std::string_view kSettings = menus::PathOf("99");
constexpr std::string_view kUsers = menus::PathOf("99-4");
constexpr std::string_view kMenus = menus::PathOf("99-5");
constexpr std::string_view kRoles = menus::PathOf("99-6");
constexpr std::string_view kScheduler = menus::PathOf("99-7");
constexpr std::string_view kPatch = menus::PathOf("99-1");
constexpr std::string_view kConsole = menus::PathOf("99-2");
constexpr std::string_view kBackup = menus::PathOf("99-3");
constexpr std::string_view kAbout = menus::PathOf("99-9");

// The rights: one per family of routes that one page (or pages) call.
const std::vector<RouteMenus>& Rights() {
  // clang-format off
  static const std::vector<RouteMenus> rights = {
      // The session and the product facts, for whoever signs in.
      {.right = "session", .shared = true},
      // The sidebar's menu rows.
      {.right = "sidebar", .any_menu = true},
      // The report lists every page with a report picker reads, and Home's calendar.
      {.right = "reports", .menus = {kHome, kLapbulProses, kLapbulReport, kSlikProses, kSlikLunas, kSlikReport,
                                     kScvProses, kScvReport, kLtbpr, kOboxProses, kBackup}},
      {.right = "home", .menus = {kHome}},

      // A module's "Proses Laporan" creates, computes, stops, deletes, duplicates
      // and imports its reports; its "Report" reads, edits and exports them.
      {.right = "lapbul.proses", .menus = {kLapbulProses}},
      {.right = "lapbul.report", .menus = {kLapbulReport}},
      // A report's runs, read by its Report page too: whether its tables came from a backup.
      {.right = "lapbul.runs", .menus = {kLapbulProses, kLapbulReport}},
      // The mappings and the SCV parameters are read by their pages; they feed
      // every later report, so only the administrator changes them.
      {.right = "lapbul.pengaturan", .menus = {kLapbulPengaturan}, .admin_writes = true},
      // SLIK's monthly report and its paid-off report share the lifecycle routes;
      // each menu holds its own kind of report, which the handlers check on the
      // report the request names (slik.proses, slik.lunas).
      {.right = "slik.laporan", .menus = {kSlikProses, kSlikLunas}},
      {.right = "slik.proses", .menus = {kSlikProses}},
      {.right = "slik.lunas", .menus = {kSlikLunas}},
      {.right = "slik.report", .menus = {kSlikReport}},
      {.right = "slik.runs", .menus = {kSlikProses, kSlikLunas, kSlikReport}},
      {.right = "slik.data-keuangan", .menus = {kSlikKeuangan}},
      {.right = "slik.data-manajemen", .menus = {kSlikManajemen}},
      {.right = "slik.history", .menus = {kSlikHistory}},
      {.right = "slik.debius", .menus = {kSlikDebius}},
      {.right = "slik.hapus-tagih", .menus = {kSlikHapusTagih}},
      {.right = "scv.proses", .menus = {kScvProses}},
      {.right = "scv.report", .menus = {kScvReport}},
      {.right = "scv.runs", .menus = {kScvProses, kScvReport}},
      // The participant code every SCV page warns about.
      {.right = "scv.parameter", .menus = {kScvProses, kScvReport, kScvPengaturan}},
      {.right = "scv.pengaturan", .menus = {kScvPengaturan}, .admin_writes = true},
      {.right = "ltbpr", .menus = {kLtbpr}},
      {.right = "obox.proses", .menus = {kOboxProses}},
      {.right = "obox.entry-buku", .menus = {kOboxEntryBuku}},
      {.right = "obox.pengaturan", .menus = {kOboxPengaturan}, .admin_writes = true},

      // Administration, each to the page that calls it.
      {.right = "users", .menus = {kUsers}, .admin_writes = true},
      {.right = "roles", .menus = {kRoles, kUsers}, .admin_writes = true},
      {.right = "menus", .menus = {kMenus}, .admin_writes = true},
      {.right = "settings", .menus = {kSettings}, .admin_writes = true},
      // The database page's connection test, which changes nothing.
      {.right = "settings.test", .menus = {kSettings}},
      {.right = "scheduler", .menus = {kScheduler}, .admin_writes = true},
      {.right = "patch", .menus = {kPatch}, .admin_writes = true},
      {.right = "console", .menus = {kConsole}, .admin_writes = true},
      {.right = "backup", .menus = {kBackup}, .admin_writes = true},
      {.right = "updater", .menus = {kAbout}, .admin_writes = true},

      // Routes no page of a role uses: the raw table routes, the core-banking
      // reference lists, aliases kept for older clients.
      {.right = "admin"},
  };
  // clang-format on
  return rights;
}

struct Row {
  std::string_view method;  // empty: every method
  std::string_view prefix;  // the route pattern itself, or a group above it
  std::string_view right;
  // A path parameter whose value decides the right (compared ignoring case).
  std::string_view param = {};
  std::string_view value = {};
};

// Longest prefix wins; at equal length a row of the request's method wins, and
// then a row whose parameter matches. Every route the server registers has a row.
const std::vector<Row>& Table() {
  // clang-format off
  static const std::vector<Row> rows = {
      {"", "/api/auth", "session"},
      {"", "/api/health", "session"},
      {"", "/api/about", "session"},
      {"", "/api/tarvik/info", "session"},
      // Whether a download of the session's own waits for its turn.
      {"GET", "/api/unduhan", "session"},
      // Whether the databases must be set up first: the page before the login asks.
      {"GET", "/api/config/setup", "session"},
      {"GET", "/api/menus", "sidebar"},
      {"GET", "/api/reports", "reports"},
      {"", "/api/dashboard", "home"},

      // Core-banking reference lists: no page reads them.
      {"", "/api/perkiraan", "admin"},
      {"", "/api/nasabah", "admin"},
      {"", "/api/aba", "admin"},

      // LAPBUL.
      {"POST", "/api/lapbul/create-laporan", "lapbul.proses"},
      {"POST", "/api/lapbul/delete-laporan", "lapbul.proses"},
      {"POST", "/api/lapbul/update-laporan", "lapbul.proses"},
      {"POST", "/api/lapbul/update-status-laporan", "lapbul.proses"},
      {"POST", "/api/lapbul/duplicate-laporan", "lapbul.proses"},
      {"", "/api/lapbul/hitung", "lapbul.proses"},
      {"GET", "/api/lapbul/hitung/runs", "lapbul.runs"},
      {"POST", "/api/lapbul/import-excel-folder", "lapbul.proses"},
      {"GET", "/api/lapbul/{formCode}", "lapbul.report"},
      {"POST", "/api/lapbul/{formCode}", "lapbul.report"},
      {"DELETE", "/api/lapbul/{formCode}", "lapbul.report"},
      {"GET", "/api/lapbul/resume", "lapbul.report"},
      {"GET", "/api/lapbul/resume-core", "lapbul.report"},
      {"GET", "/api/lapbul/resume-selisih", "lapbul.report"},
      {"GET", "/api/lapbul/validasi-silang", "lapbul.report"},
      {"GET", "/api/lapbul/status-hasil", "lapbul.report"},
      {"GET", "/api/lapbul/komparasi", "lapbul.report"},
      {"POST", "/api/lapbul/generate-txt-folder", "lapbul.report"},
      {"POST", "/api/lapbul/generate-excel-folder", "lapbul.report"},
      {"", "/api/lapbul/mapping", "lapbul.pengaturan"},
      // The raw table routes no page calls.
      {"GET", "/api/lapbul/raw-select", "admin"},
      {"POST", "/api/lapbul/raw-bulk-insert", "admin"},
      {"POST", "/api/lapbul/raw-insert", "admin"},
      {"POST", "/api/lapbul/raw-update", "admin"},
      {"POST", "/api/lapbul/raw-delete", "admin"},
      {"POST", "/api/lapbul/raw-delete-all", "admin"},

      // SLIK. The segment grids of a report; the two core-banking tables the
      // debtor data pages show (their writes are the administrator's).
      {"POST", "/api/slik/create-laporan", "slik.laporan"},
      {"POST", "/api/slik/delete-laporan", "slik.laporan"},
      {"POST", "/api/slik/update-status-laporan", "slik.laporan"},
      {"", "/api/slik/hitung", "slik.laporan"},
      {"GET", "/api/slik/hitung/runs", "slik.runs"},
      {"POST", "/api/slik/import-excel-folder", "slik.laporan"},
      {"POST", "/api/slik/raw-bulk-insert", "slik.laporan"},
      {"POST", "/api/slik/raw-delete-all", "slik.laporan"},
      {"", "/api/slik/d01", "slik.report"},
      {"", "/api/slik/d02", "slik.report"},
      {"", "/api/slik/f01", "slik.report"},
      {"", "/api/slik/f02", "slik.report"},
      {"", "/api/slik/f06", "slik.report"},
      {"", "/api/slik/a01", "slik.report"},
      {"", "/api/slik/p01", "slik.report"},
      {"", "/api/slik/k01", "slik.report"},
      {"", "/api/slik/m01", "slik.report"},
      {"GET", "/api/slik/resume", "slik.report"},
      {"GET", "/api/slik/resume-core", "slik.report"},
      {"GET", "/api/slik/resume-selisih", "slik.report"},
      {"POST", "/api/slik/update-status-kirim-all", "slik.report"},
      {"POST", "/api/slik/update-status-kirim-table", "slik.report"},
      {"POST", "/api/slik/upload-etlerr", "slik.report"},
      {"POST", "/api/slik/upload-etlerr-preview", "slik.report"},
      {"POST", "/api/slik/generate-txt-folder", "slik.report"},
      {"POST", "/api/slik/generate-excel-folder", "slik.report"},
      {"GET", "/api/slik/status-hasil", "slik.report"},
      {"GET", "/api/slik/slik-keuangan", "slik.data-keuangan"},
      {"", "/api/slik/slik-keuangan", "admin"},
      {"GET", "/api/slik/slik-pemilik", "slik.data-manajemen"},
      {"", "/api/slik/slik-pemilik", "admin"},
      {"GET", "/api/slik/history", "slik.history"},
      {"", "/api/slik/debius-registered", "slik.debius"},
      {"", "/api/slik/hapus-tagih-registered", "slik.hapus-tagih"},
      // The raw table routes no page calls.
      {"GET", "/api/slik/raw-select", "admin"},
      {"POST", "/api/slik/raw-insert", "admin"},
      {"POST", "/api/slik/raw-update", "admin"},
      {"POST", "/api/slik/raw-delete", "admin"},

      // SCV.
      {"POST", "/api/scv/create-laporan", "scv.proses"},
      {"POST", "/api/scv/delete-laporan", "scv.proses"},
      {"POST", "/api/scv/update-laporan", "scv.proses"},
      {"POST", "/api/scv/update-status-laporan", "scv.proses"},
      {"", "/api/scv/hitung", "scv.proses"},
      {"GET", "/api/scv/hitung/runs", "scv.runs"},
      {"POST", "/api/scv/import-excel-folder", "scv.proses"},
      {"POST", "/api/scv/raw-bulk-insert", "scv.proses"},
      {"POST", "/api/scv/raw-delete-all", "scv.proses"},
      // The raw table routes no page calls.
      {"POST", "/api/scv/raw-insert", "admin"},
      {"POST", "/api/scv/raw-update", "admin"},
      {"POST", "/api/scv/raw-delete", "admin"},
      {"", "/api/scv/nasabah", "scv.report"},
      {"", "/api/scv/simpanan", "scv.report"},
      {"", "/api/scv/kewajiban", "scv.report"},
      {"", "/api/scv/simpananjoint", "scv.report"},
      {"GET", "/api/scv/kode-referensi", "scv.report"},
      {"POST", "/api/scv/generate-txt-folder", "scv.report"},
      {"POST", "/api/scv/generate-excel-folder", "scv.report"},
      {"GET", "/api/scv/status-hasil", "scv.report"},
      {"GET", "/api/setting-parameter-scv", "scv.parameter"},
      {"", "/api/setting-parameter-scv", "scv.pengaturan"},

      // LTBPR: one page.
      {"", "/api/ltbpr", "ltbpr"},
      {"POST", "/api/ltbpr/raw-insert", "admin"},
      {"POST", "/api/ltbpr/raw-update", "admin"},
      {"POST", "/api/ltbpr/raw-delete", "admin"},
      {"", "/api/upload-pdf", "ltbpr"},
      {"", "/api/uploads/pdf", "ltbpr"},

      // OBOX. The entry book is a form of the grid routes, kept in the core.
      {"POST", "/api/obox/create-laporan", "obox.proses"},
      {"POST", "/api/obox/delete-laporan", "obox.proses"},
      {"POST", "/api/obox/update-status-laporan", "obox.proses"},
      {"", "/api/obox/hitung", "obox.proses"},
      {"POST", "/api/obox/import-excel-folder", "obox.proses"},
      {"POST", "/api/obox/generate-txt-folder", "obox.proses"},
      {"POST", "/api/obox/generate-excel-folder", "obox.proses"},
      {"GET", "/api/obox/status-hasil", "obox.proses"},
      {"", "/api/obox/uns", "obox.proses"},
      {"", "/api/obox/{formCode}", "obox.proses"},
      {"GET", "/api/obox/{formCode}", "obox.entry-buku", "formCode", "entry-buku"},
      {"", "/api/obox/{formCode}", "admin", "formCode", "entry-buku"},
      {"", "/api/uploads/unstructured", "obox.proses"},
      {"", "/api/obox/mapping", "obox.pengaturan"},
      // The raw table routes no page calls.
      {"GET", "/api/obox/raw-select", "admin"},
      {"POST", "/api/obox/raw-bulk-insert", "admin"},
      {"POST", "/api/obox/raw-insert", "admin"},
      {"POST", "/api/obox/raw-update", "admin"},
      {"POST", "/api/obox/raw-delete", "admin"},
      {"POST", "/api/obox/raw-delete-all", "admin"},

      // Administration.
      {"", "/api/users", "users"},
      {"", "/api/roles", "roles"},
      {"", "/api/menus", "menus"},
      {"", "/config", "settings"},
      {"", "/api/config", "settings"},
      {"POST", "/api/config/test", "settings.test"},
      {"", "/api/setting-parameter", "settings"},
      {"", "/api/setting-parameter-slik", "settings"},
      {"GET", "/api/setting-parameter-pilihan", "settings"},
      {"GET", "/api/audit/adjustments", "settings"},
      {"", "/api/scheduler/config", "scheduler"},
      {"", "/api/patch-aplikasi", "patch"},
      {"", "/api/raw-query", "console"},
      {"", "/api/raw-query-sys", "console"},
      {"", "/api/raw-query-scv", "console"},
      {"", "/api/raw-query-check", "console"},
      // Its statements carry the console account's password.
      {"", "/api/raw-query-account", "admin"},
      {"", "/api/compare", "console"},
      {"", "/api/backup", "backup"},
      {"", "/api/backup/dbpelaporan-full-backup", "admin"},
      // The files a restore saved first: their download is the administrator's.
      {"", "/api/backup/saved", "admin"},
      {"", "/api/backup/dbpelaporan-full-restore", "admin"},
      {"", "/api/updater", "updater"},

      // Aliases and tools no page calls.
      {"", "/api/audit", "admin"},
      {"", "/api/api/audit", "admin"},
      {"", "/api/api/api/audit", "admin"},
      {"", "/api/adjustments", "admin"},
      {"", "/api/admin/refresh-sysparam", "admin"},
      {"", "/api/system/logs", "admin"},
      {"", "/api/logs", "admin"},
      {"", "/uploads", "admin"},
  };
  // clang-format on
  return rows;
}

// A module's routes that no row above lists (a route added without its row) are
// the administrator's; the route still counts as unlisted.
constexpr std::string_view kModulePrefixes[] = {"/api/lapbul", "/api/slik", "/api/scv", "/api/obox"};

const RouteMenus& RightOfRow(std::string_view name) {
  // A row naming no right is a fault of the table above; the administrator's
  // right keeps it closed.
  const RouteMenus* r = FindRight(name);
  return r ? *r : Rights().back();
}

bool Under(std::string_view pattern, std::string_view prefix) {
  return pattern == prefix || (pattern.starts_with(prefix) && pattern[prefix.size()] == '/');
}

bool ParamMatches(const Row& row, const std::map<std::string, std::string>* params) {
  if (row.param.empty()) return true;
  if (!params) return false;
  auto it = params->find(std::string(row.param));
  return it != params->end() && text::ToLower(it->second) == row.value;
}

const Row* ListingRow(std::string_view method, std::string_view pattern,
                      const std::map<std::string, std::string>* params) {
  bool read = method == "GET" || method == "HEAD";
  const Row* best = nullptr;
  auto rank = [](const Row& r) { return std::tuple(r.prefix.size(), !r.method.empty(), !r.param.empty()); };
  for (const auto& row : Table()) {
    if (!row.method.empty() && !(row.method == method || (row.method == "GET" && read))) continue;
    if (!Under(pattern, row.prefix) || !ParamMatches(row, params)) continue;
    if (!best || rank(row) > rank(*best)) best = &row;
  }
  return best;
}

}  // namespace

const RouteMenus* MenusOfRoute(std::string_view method, std::string_view pattern,
                               const std::map<std::string, std::string>* params) {
  if (const Row* row = ListingRow(method, pattern, params)) return &RightOfRow(row->right);
  for (std::string_view prefix : kModulePrefixes)
    if (Under(pattern, prefix)) return &RightOfRow("admin");
  return nullptr;
}

bool RouteListed(std::string_view method, std::string_view pattern) {
  return ListingRow(method, pattern, nullptr) != nullptr;
}

const RouteMenus* FindRight(std::string_view name) {
  for (const auto& r : Rights())
    if (r.right == name) return &r;
  return nullptr;
}

bool HoldsMenu(const RouteMenus& entry, const std::set<std::string>& paths) {
  if (entry.shared || (entry.any_menu && !paths.empty())) return true;
  for (std::string_view menu : entry.menus)
    if (paths.contains(std::string(menu))) return true;
  return false;
}

std::vector<std::string> RightsOf(const std::set<std::string>& paths, bool admin) {
  std::vector<std::string> out;
  for (const auto& r : Rights())
    if (admin || (HoldsMenu(r, paths) && !r.admin_writes)) out.emplace_back(r.right);
  std::sort(out.begin(), out.end());
  return out;
}

const std::vector<RouteMenus>& AllRights() { return Rights(); }

std::string_view MenuLabel(std::string_view path) {
  for (const auto& m : menus::kMenus)
    if (m.path == path && !m.refusal.empty()) return m.refusal;
  return path;
}

std::string GrantingMenus(const RouteMenus& entry) {
  std::string out;
  for (std::string_view menu : entry.menus) {
    if (!out.empty()) out += " atau ";
    out += MenuLabel(menu);
  }
  return out;
}

}  // namespace tarvik::http
