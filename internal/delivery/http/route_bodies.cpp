#include "internal/delivery/http/route_bodies.h"

#include <tuple>
#include <vector>

#include "pkg/utils/upload.h"

namespace tarvik::http {

namespace {

// clang-format off
// A sign-in: a name and a password.
constexpr BodyLimit kLogin {.kind = "login", .bytes = size_t(4) << 10,   .values = 64};
// A lifecycle or status change, a job's start, a user, role or menu: a few fields.
constexpr BodyLimit kForm  {.kind = "form",  .bytes = size_t(16) << 10,  .values = 1'000};
// One grid row (the widest forms carry a few hundred columns and long texts),
// a configuration document, a parameter, a role's menu list.
constexpr BodyLimit kRow   {.kind = "row",   .bytes = size_t(1) << 20,   .values = 20'000};
// A list a page saves whole: a register's changed ticks, a mapping, typed SQL.
constexpr BodyLimit kList  {.kind = "list",  .bytes = size_t(8) << 20,   .values = 200'000};
// A file: multipart, raw, or base64 in a JSON body of a few fields.
constexpr BodyLimit kFile  {.kind = "file",  .bytes = kMaxUploadBytes,   .values = utils::kMaxJSONUploadValues, .upload = true};
// Rows in bulk, read one at a time (utils::EachListItem bounds each).
constexpr BodyLimit kBulk  {.kind = "bulk",  .bytes = kMaxUploadBytes,   .values = 0};
// clang-format on

struct BodyRow {
  std::string_view method;  // empty: every method
  std::string_view prefix;  // the route pattern itself, or a group above it
  const BodyLimit* limit;
  // A report module's fallback: it limits a route without a row of its own,
  // yet leaves that route unlisted, so a new route names its family itself.
  bool module_wide = false;
};

// Longest prefix wins; at equal length a row of the request's method wins.
const std::vector<BodyRow>& BodyTable() {
  // clang-format off
  static const std::vector<BodyRow> rows = {
      {"POST", "/api/auth/login", &kLogin},
      {"",     "/api/auth", &kForm},
      {"",     "/api/health", &kForm},
      {"",     "/api/about", &kForm},
      {"",     "/api/tarvik/info", &kForm},
      {"",     "/api/unduhan", &kForm},
      {"",     "/api/menus", &kForm},
      {"",     "/api/reports", &kForm},
      {"",     "/api/dashboard", &kForm},
      {"",     "/api/perkiraan", &kForm},
      {"",     "/api/nasabah", &kForm},
      {"",     "/api/aba", &kForm},

      // The report modules: a route without a row of its own takes its
      // module's form limit but counts as unlisted (SharedModuleLimit holds the
      // families every module shares); a grid writes one row; imports take a
      // file; raw bulk inserts their rows.
      {"",     "/api/lapbul", &kForm, true},
      {"",     "/api/lapbul/{formCode}", &kRow},
      {"POST", "/api/lapbul/mapping", &kList},
      {"",     "/api/slik", &kForm, true},
      {"",     "/api/slik/d01", &kRow},
      {"",     "/api/slik/d02", &kRow},
      {"",     "/api/slik/f01", &kRow},
      {"",     "/api/slik/f02", &kRow},
      {"",     "/api/slik/f06", &kRow},
      {"",     "/api/slik/a01", &kRow},
      {"",     "/api/slik/p01", &kRow},
      {"",     "/api/slik/k01", &kRow},
      {"",     "/api/slik/m01", &kRow},
      {"",     "/api/slik/slik-keuangan", &kRow},
      {"",     "/api/slik/slik-pemilik", &kRow},
      {"POST", "/api/slik/update-status-kirim-all", &kForm},
      {"POST", "/api/slik/update-status-kirim-table", &kForm},
      {"POST", "/api/slik/debius-registered", &kList},
      {"POST", "/api/slik/hapus-tagih-registered", &kList},
      {"POST", "/api/slik/upload-etlerr", &kFile},
      {"POST", "/api/slik/upload-etlerr-preview", &kFile},
      {"",     "/api/scv", &kForm, true},
      {"",     "/api/scv/nasabah", &kRow},
      {"",     "/api/scv/simpanan", &kRow},
      {"",     "/api/scv/kewajiban", &kRow},
      {"",     "/api/scv/simpananjoint", &kRow},
      {"",     "/api/obox", &kForm, true},
      {"",     "/api/obox/{formCode}", &kRow},
      {"POST", "/api/obox/mapping", &kList},
      {"POST", "/api/obox/uns/upload", &kFile},
      {"POST", "/api/obox/uns/delete", &kForm},
      {"",     "/api/ltbpr", &kForm, true},
      {"",     "/api/ltbpr/{formName}", &kRow},
      {"",     "/api/upload-pdf", &kFile},
      {"",     "/api/uploads", &kForm},
      {"",     "/uploads", &kForm},
      {"",     "/api/setting-parameter-scv", &kRow},

      // Administration.
      {"",     "/api/users", &kForm},
      {"",     "/api/roles", &kForm},
      {"POST", "/api/roles/{roleId}/permissions", &kRow},
      {"",     "/config", &kRow},
      {"",     "/api/config", &kRow},
      {"",     "/api/setting-parameter", &kRow},
      {"",     "/api/setting-parameter-slik", &kRow},
      {"",     "/api/setting-parameter-pilihan", &kForm},
      {"",     "/api/audit", &kForm},
      {"",     "/api/api", &kForm},
      {"",     "/api/adjustments", &kForm},
      {"",     "/api/admin", &kForm},
      {"",     "/api/scheduler", &kForm},
      {"",     "/api/patch-aplikasi", &kForm},
      {"",     "/api/raw-query", &kList},
      {"",     "/api/raw-query-sys", &kList},
      {"",     "/api/raw-query-scv", &kList},
      {"",     "/api/raw-query-check", &kList},
      {"",     "/api/compare", &kRow},
      // The restores: a backup file (administrators may send more, Routes::PostUpload).
      {"",     "/api/backup", &kFile},
      {"",     "/api/updater", &kForm},
      {"",     "/api/system", &kForm},
      {"",     "/api/logs", &kForm},
  };
  // clang-format on
  return rows;
}

// The module routes every report module shares, whatever its folder's rows say.
const BodyLimit* SharedModuleLimit(std::string_view method, std::string_view pattern) {
  // clang-format off
  static const std::vector<std::pair<std::string_view, const BodyLimit*>> tails = {
      {"/import-excel-folder", &kFile},
      {"/raw-bulk-insert", &kBulk},
      {"/raw-insert", &kRow},
      {"/raw-update", &kRow},
      {"/raw-delete", &kRow},
      {"/raw-delete-all", &kForm},
      // The report lifecycle, the job runner and the downloads: a few fields.
      {"/create-laporan", &kForm},
      {"/delete-laporan", &kForm},
      {"/update-laporan", &kForm},
      {"/update-status-laporan", &kForm},
      {"/duplicate-laporan", &kForm},
      {"/hitung/{kode}/hitung", &kForm},
      {"/hitung/{kode}/stop", &kForm},
      {"/hitung/runs/end", &kForm},
      {"/generate-excel-folder", &kForm},
      {"/generate-txt-folder", &kForm},
  };
  // clang-format on
  static const std::vector<std::string_view> modules = {"/api/lapbul", "/api/slik", "/api/scv", "/api/obox",
                                                        "/api/ltbpr"};
  if (method != "POST") return nullptr;
  for (std::string_view m : modules) {
    if (!pattern.starts_with(m)) continue;
    std::string_view rest = pattern.substr(m.size());
    for (const auto& [tail, limit] : tails)
      if (rest == tail) return limit;
  }
  return nullptr;
}

bool PatternUnder(std::string_view pattern, std::string_view prefix) {
  return pattern == prefix || (pattern.starts_with(prefix) && pattern[prefix.size()] == '/');
}

struct Found {
  const BodyLimit* limit = nullptr;
  bool own = false;  // a row of the route or its family, not its module's fallback
};

Found FindBodyLimit(std::string_view method, std::string_view pattern) {
  if (const BodyLimit* shared = SharedModuleLimit(method, pattern)) return {shared, true};
  const BodyRow* best = nullptr;
  auto rank = [](const BodyRow& r) { return std::tuple(r.prefix.size(), !r.method.empty()); };
  for (const auto& row : BodyTable()) {
    if (!row.method.empty() && row.method != method) continue;
    if (!PatternUnder(pattern, row.prefix)) continue;
    if (!best || rank(row) > rank(*best)) best = &row;
  }
  if (!best) return {};
  return {best->limit, !best->module_wide};
}

}  // namespace

const BodyLimit& BodyLimitOf(std::string_view method, std::string_view pattern) {
  const BodyLimit* limit = FindBodyLimit(method, pattern).limit;
  return limit ? *limit : kForm;
}

bool BodyLimitListed(std::string_view method, std::string_view pattern) { return FindBodyLimit(method, pattern).own; }

}  // namespace tarvik::http
