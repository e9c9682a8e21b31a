/*
 * Looks up offices one code at a time and gives up at the first failed query, dropping names
 * already found. A static flag shared by all calls and threads limits the logging.
 */
#include "internal/repository/mysql/office_names.h"

#include <atomic>
#include <set>

#include "internal/repository/mysql/access_names.h"
#include "pkg/database/database.h"
#include "pkg/logger/logger.h"

namespace tarvik::repository {

std::map<std::string, OfficeName> ReadOfficeNames(database::Executor& db, std::string_view main,
                                                  const std::vector<std::string>& codes) {
  // One line per outage, not one per login.
  static std::atomic<bool> reported{false};
  std::map<std::string, OfficeName> out;
  const std::set<std::string> distinct(codes.begin(), codes.end());
  const std::string sql = "SELECT k.nama_kantor, k.alamat_kantor FROM " + TableIn(main, "app_kode_kantor") +
                          " k WHERE k.kode_kantor = ? LIMIT 1";
  database::ExpectFailures optional;
  for (const auto& code : distinct) {
    if (code.empty()) continue;
    auto row = db.QueryRow(sql, code);
    if (!row) {
      // exchange returns the previous value, so of several threads failing at once only one writes
      // the line.
      if (!reported.exchange(true))
        logger::Printf("nama kantor tidak dapat dibaca (pengguna masuk tanpa nama kantor): %s", row.error().Message());
      return {};
    }
    // Cleared before the row is checked: a code without an office still proves the table readable.
    reported = false;
    if (!*row) continue;
    out[code] = {(**row)[0].IsNull() ? "" : (**row)[0].Text(), (**row)[1].IsNull() ? "" : (**row)[1].Text()};
  }
  return out;
}

}  // namespace tarvik::repository
