#include "internal/delivery/http/access/page_paths.h"

#include <algorithm>

namespace tarvik::http {

const std::vector<std::string_view>& PagePaths() {
  // clang-format off
  static const std::vector<std::string_view> paths = {
      "/app",
      "/app/about",
      "/app/backup",
      "/app/lapbul-bpr",
      "/app/lapbul-bpr/pengaturan",
      "/app/lapbul-bpr/proses",
      "/app/lapbul-bpr/report",
      "/app/ltbpr/proses",
      "/app/obox",
      "/app/obox/entry-buku",
      "/app/obox/pengaturan",
      "/app/obox/proses",
      "/app/patch-aplikasi",
      "/app/pengaturan",
      "/app/pengaturan/audit",
      "/app/pengaturan/database",
      "/app/pengaturan/log",
      "/app/pengaturan/menu",
      "/app/pengaturan/parameter",
      "/app/pengaturan/role",
      "/app/pengaturan/user",
      "/app/scv-lps",
      "/app/scv/pengaturan",
      "/app/scv/proses",
      "/app/scv/report",
      "/app/slik",
      "/app/slik/data-keuangan",
      "/app/slik/data-manajemen",
      "/app/slik/debius",
      "/app/slik/hapus-tagih",
      "/app/slik/history",
      "/app/slik/lunas",
      "/app/slik/pengaturan",
      "/app/slik/proses",
      "/app/slik/report",
      "/app/sql-analyzer",
      "/app/tks",
      "/app/utility/scheduler",
  };
  // clang-format on
  return paths;
}

bool IsPagePath(std::string_view path) {
  const auto& p = PagePaths();
  return std::find(p.begin(), p.end(), path) != p.end();
}

}  // namespace tarvik::http
