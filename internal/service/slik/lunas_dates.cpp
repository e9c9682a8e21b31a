/*
 * Finds a report's start and end date through a chain of lookups that share one result and stop
 * querying once a start is set. Between the registry lookups the prefix's own text is parsed, so
 * its dates give way to a registry row containing the prefix but come before the newest SLIK_LUNAS
 * row.
 */
#include "internal/service/slik/lunas_dates.h"

#include <sstream>
#include <vector>

#include "pkg/utils/value.h"

namespace tarvik::service::slik {

std::string DateOnly(const std::string& s) { return s.size() > 10 ? s.substr(0, 10) : s; }

LunasDates ResolveLunasDates(database::Executor& db, const std::string& utama, const std::string& pelaporan,
                             const std::string& prefix) {
  LunasDates d;
  auto take = [&](const std::string& sql, const std::string& arg) {
    // Only the start decides: a row whose start reads as empty lets the chain go on, and the next
    // row found overwrites both dates.
    if (!d.mulai.empty()) return;
    // A fallback chain: an older registry lacks a column or the copy.
    database::ExpectFailures fallback;
    auto r = db.QueryRow(sql, arg);
    if (!r || !*r) return;
    d.mulai = DateOnly(utils::ToString((**r)["tgl_lunas_mulai"]));
    d.selesai = DateOnly(utils::ToString((**r)["tgl_lunas_selesai"]));
  };
  const std::string core = database::Qualified(utama, "status_pelaporan");
  const std::string copy = database::Qualified(pelaporan, "status_pelaporan");
  take("SELECT tgl_lunas_mulai, tgl_lunas_selesai FROM " + core + " WHERE prefix_table = ? LIMIT 1", prefix);
  take("SELECT tgl_lunas_mulai, tgl_lunas_selesai FROM " + copy + " WHERE prefix_table = ? LIMIT 1", prefix);
  take("SELECT tgl_lunas_mulai, tgl_lunas_selesai FROM " + core + " WHERE prefix_tabel = ? LIMIT 1", prefix);
  if (prefix.find("_LUNAS") == std::string::npos) return d;
  take("SELECT tgl_lunas_mulai, tgl_lunas_selesai FROM " + core +
           " WHERE prefix_table LIKE ? AND tgl_lunas_mulai IS NOT NULL ORDER BY id DESC LIMIT 1",
       "%" + prefix + "%");
  if (d.mulai.empty()) {
    std::string p = prefix;
    // Takes off the six characters of "_LUNAS": "20240101_20240131_LUNAS" splits into two parts
    // and gives 2024-01-01 and 2024-01-31.
    if (p.size() > 5 && p.ends_with("_LUNAS")) p = p.substr(0, p.size() - 6);
    std::vector<std::string> parts;
    std::stringstream ss(p);
    for (std::string part; std::getline(ss, part, '_');) parts.push_back(part);
    // Called only for parts of eight characters; on a text shorter than its offsets substr would
    // throw.
    auto ymd = [](const std::string& x) { return x.substr(0, 4) + "-" + x.substr(4, 2) + "-" + x.substr(6, 2); };
    if (parts.size() >= 2 && parts[0].size() == 8 && parts[1].size() == 8) {
      d.mulai = ymd(parts[0]);
      d.selesai = ymd(parts[1]);
    } else if (!parts.empty() && parts[0].size() == 8) {
      // A single date is a range of one day: "20240115_LUNAS" gives 2024-01-15 for both.
      d.mulai = d.selesai = ymd(parts[0]);
    }
  }
  take("SELECT tgl_lunas_mulai, tgl_lunas_selesai FROM " + core +
           " WHERE kode_laporan = ? AND tgl_lunas_mulai IS NOT NULL ORDER BY id DESC LIMIT 1",
       "SLIK_LUNAS");
  return d;
}

}  // namespace tarvik::service::slik
