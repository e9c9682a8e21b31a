/*
 * Turns a report's registry code and table prefix into the name shown to a clerk, adding detail
 * only when needed. DateDigits decides whether a prefix opens with a month or a day, and
 * ReportTitleOfPrefix passes those digits to ReportTitle as the period. ReportTitleAmong compares
 * the result with the titles of other prefixes and adds the type or the prefix on a clash.
 * RegisteredReportTitle supplies those others from the registry, and BankReportTitle picks the
 * database to ask. When the registry gives nothing, the plain title is used.
 */
#include "internal/service/report/report_title.h"

#include <algorithm>
#include <array>

#include "internal/service/report/database_hold.h"
#include "pkg/logger/logger.h"

namespace tarvik::service::report {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The leading date digits of a prefix: six (a month) or eight (a day) followed
// by its end or '_'; 0 for any other prefix.
size_t DateDigits(std::string_view prefix) {
  // The whole run of leading digits is counted first, so "2024011" gives 7 and is refused rather
  // than read as a month with a digit left over.
  size_t n = 0;
  while (n < prefix.size() && IsDigit(prefix[n])) ++n;
  return (n == 6 || n == 8) && (n == prefix.size() || prefix[n] == '_') ? n : 0;
}

// The type of a report: its prefix's last character when a digit after the date.
std::string TypeOf(std::string_view prefix) {
  const size_t date = DateDigits(prefix);
  // "202401_0" has a character past the separator and gives "0"; "202401_" and "202412_LUNAS" give
  // an empty type.
  if (date == 0 || prefix.size() <= date + 1 || !IsDigit(prefix.back())) return "";
  return std::string(1, prefix.back());
}

}  // namespace

std::string ReportTitle(std::string_view kode_laporan, std::string_view periode) {
  static constexpr std::array<const char*, 12> kMonths = {"Januari",   "Februari", "Maret",    "April",
                                                          "Mei",       "Juni",     "Juli",     "Agustus",
                                                          "September", "Oktober",  "November", "Desember"};
  std::string module(kode_laporan);
  for (char& c : module)
    if (c == '_') c = ' ';
  // Reads n digits from a position as a number, or gives -1 when the text is too short or holds
  // another character. The month can therefore be read before the length is checked.
  auto digits = [&](size_t from, size_t n) {
    if (periode.size() < from + n) return -1;
    int v = 0;
    for (size_t i = from; i < from + n; ++i) {
      if (!IsDigit(periode[i])) return -1;
      v = v * 10 + (periode[i] - '0');
    }
    return v;
  };
  const int month = digits(4, 2);
  // The month must be within 1 to 12 before it indexes kMonths below.
  if ((periode.size() != 6 && periode.size() != 8) || digits(0, 4) < 0 || month < 1 || month > 12)
    return module + " periode " + std::string(periode);
  std::string when = std::string(kMonths[month - 1]) + " " + std::string(periode.substr(0, 4));
  // A day of 00 is left out, so "20250100" reads as the month alone; going through a number also
  // drops a leading zero, "05" becoming "5".
  if (periode.size() == 8 && digits(6, 2) > 0) when = std::to_string(digits(6, 2)) + " " + when;
  return module + " " + when;
}

std::string ReportTitleOfPrefix(std::string_view kode_laporan, std::string_view prefix) {
  const size_t date = DateDigits(prefix);
  if (date == 0) return ReportTitle(kode_laporan, prefix);
  std::string module(kode_laporan);
  // A closing word ("_LUNAS") names a kind the family's first code does not say.
  const size_t last = prefix.rfind('_');
  // A prefix that ends in '_' has no closing word, and one without '_' is a bare date.
  if (last != std::string_view::npos && last >= date && last + 1 < prefix.size()) {
    const std::string_view word = prefix.substr(last + 1);
    const bool letters = std::all_of(word.begin(), word.end(), [](char c) { return !IsDigit(c) && c != '_'; });
    // The word is not added twice: code "SLIK_LUNAS" with prefix "202412_LUNAS" stays as it is,
    // while "SLIK" becomes "SLIK_LUNAS". The match must begin at a '_' or at the start of the
    // code, so a longer word with the same ending does not count.
    if (letters && !(module.ends_with(word) && (module.size() == word.size() ||
                                                module[module.size() - word.size() - 1] == '_')))
      module += "_" + std::string(word);
  }
  return ReportTitle(module, prefix.substr(0, date));
}

std::string JenisName(std::string_view kode_laporan, std::string_view jenis) {
  // SCV's corrections are counted, the others' say who asked for them.
  static constexpr std::array<const char*, 4> kScv = {"Pelaporan Rutin", "Koreksi Pertama", "Koreksi Kedua",
                                                      "Koreksi Ketiga"};
  static constexpr std::array<const char*, 4> kOthers = {"Pelaporan Rutin", "Koreksi atas Inisiatif BPR",
                                                         "Koreksi atas Permintaan OJK", "Koreksi atas Permintaan KAP"};
  // Keeps the index into the four names within 0 to 3.
  if (jenis.size() != 1 || jenis[0] < '0' || jenis[0] > '3') return "";
  const auto& names = kode_laporan == "SCV" ? kScv : kOthers;
  return names[jenis[0] - '0'];
}

std::string ReportTitleAmong(std::string_view kode_laporan, std::string_view prefix,
                             const std::vector<std::string>& others) {
  const std::string title = ReportTitleOfPrefix(kode_laporan, prefix);
  const std::string type = TypeOf(prefix);
  std::vector<std::string_view> alike;
  bool other_type = false;
  // The report's own prefix is skipped, so the list may contain it. The views in `alike` point
  // into `others`.
  for (const auto& o : others)
    if (o != prefix && ReportTitleOfPrefix(kode_laporan, o) == title) {
      alike.push_back(o);
      other_type = other_type || TypeOf(o) != type;
    }
  if (alike.empty()) return title;
  // With "202401_0" and "202401_1" the types differ and each gets its type's name; when the types
  // are all equal the name would not help and is left off.
  auto typed = [&](std::string_view p) {
    const std::string name = JenisName(kode_laporan, TypeOf(p));
    return other_type && !name.empty() ? title + " " + name : title;
  };
  const std::string mine = typed(prefix);
  // A type the module does not name cannot tell it apart: its prefix does.
  bool same = other_type && mine == title;
  for (auto o : alike) same = same || typed(o) == mine;
  return same ? mine + " (" + std::string(prefix) + ")" : mine;
}

std::string RegisteredReportTitle(database::Executor& db, std::string_view main, std::string_view kode_laporan,
                                  std::string_view prefix) {
  const size_t date = DateDigits(prefix);
  if (date == 0 || main.empty()) return ReportTitleOfPrefix(kode_laporan, prefix);
  // A family's codes start with its first ("SLIK", "SLIK_LUNAS"): `_` is escaped in the pattern.
  std::string family(kode_laporan);
  // Code "SLIK" gives the pattern SLIK\_%, which matches "SLIK_LUNAS" but not "SLIKX".
  std::string pattern;
  for (char c : family) {
    if (c == '_' || c == '%' || c == '\\') pattern += '\\';
    pattern += c;
  }
  pattern += "\\_%";
  std::vector<std::string> others;
  {
    database::ExpectFailures naming;  // a message's name: a registry not there only leaves the prefix's title
    // Comparing the leading date digits keeps the list short. A month such as "202401" also
    // fetches daily prefixes like "20240131", which ReportTitleAmong drops because their titles
    // carry a day.
    auto rows = db.Query("SELECT s.prefix_table FROM `" + std::string(main) +
                             "`.`status_pelaporan` s WHERE (s.kode_laporan = ? OR s.kode_laporan LIKE ?) "
                             "AND LEFT(s.prefix_table, ?) = ?",
                         family, pattern, static_cast<int64_t>(date), std::string(prefix.substr(0, date)));
    if (!rows) {
      logger::Printf("⚠️ [%s] Daftar laporan untuk nama laporan %s tidak terbaca: %v", family, prefix, rows.error());
      return ReportTitleOfPrefix(kode_laporan, prefix);
    }
    for (const auto& r : *rows)
      if (!r[0].IsNull()) others.push_back(r[0].Text());
  }
  return ReportTitleAmong(kode_laporan, prefix, others);
}

std::string BankReportTitle(std::string_view kode_laporan, std::string_view prefix) {
  const HoldServer server = CurrentHoldServer();
  // Without a database there is nothing to compare with, and the title may be ambiguous.
  if (!server.db) return ReportTitleOfPrefix(kode_laporan, prefix);
  return RegisteredReportTitle(*server.db, server.main, kode_laporan, prefix);
}

}  // namespace tarvik::service::report
