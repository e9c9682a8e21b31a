/*
 * Manages a folder of backup files: lists them newest first, finds one by name, and deletes those
 * beyond a keep rule. A file counts only when its name is plain and the record read from it names
 * the same pair of databases the caller gives. Times are brought into one text form, from the
 * record or else from the file name, because List sorts by that text and Prune counts files in
 * List's order. The folder is read anew on each call, so no list is held between calls.
 */
#include "internal/service/maintenance/saved_backups.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>

#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/osx/files.h"
#include "pkg/osx/os.h"
#include "pkg/osx/zone.h"

namespace tarvik::service {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kZone = osx::kJakartaZone;
constexpr std::string_view kExtension = ".kx9backup";

// False for empty text, so a bare "-" at the end of a name does not count as a sequence number.
bool Digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A plain file name of the folder: never a path, never a hidden or odd name.
bool PlainName(const std::string& name) {
  // The leading-dot test also refuses a name that is nothing but the extension.
  return !name.empty() && name.ends_with(kExtension) && name.front() != '.' && name.find("..") == std::string::npos &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                  c == '-';
         });
}

// The newline keeps the two parts apart: module "ab" with prefix "c" and module "a" with prefix
// "bc" would otherwise share one count in Prune.
std::string GroupOf(const BackupRecord& r) {
  if (r.type == kFullBackupType) return std::string(kFullBackupType);
  return r.module + "\n" + r.prefix;
}

}  // namespace

std::string KeepRuleText(const KeepRule& rule) {
  return fmt::Sprintf(
      "Server menyimpan %d berkas terakhir per laporan (tabel template satu modul dihitung satu laporan) dan %d berkas "
      "terakhir seluruh database pelaporan; berkas yang lebih lama dihapus otomatis setelah restore berikutnya.",
      rule.per_report, rule.full);
}

// The zone follows the seconds without a space, the form BackupTimeOfName reads back.
std::string BackupStampNow() { return osx::FormatJakartaNow("%Y%m%d-%H%M%S") + std::string(kZone); }

std::string BackupTimeNow() { return osx::FormatJakartaNow("%Y-%m-%d %H:%M:%S") + " " + std::string(kZone); }

// Takes the time with or without the zone and returns it with the zone, or empty text when the 19
// characters do not fit. Only the shape is checked, not whether the month or hour is in range.
std::string BackupTimeWib(std::string_view waktu) {
  if (waktu.ends_with(kZone)) {
    waktu.remove_suffix(kZone.size());
    while (!waktu.empty() && waktu.back() == ' ') waktu.remove_suffix(1);
  }
  // "YYYY-MM-DD HH:MM:SS"
  if (waktu.size() != 19 || !Digits(waktu.substr(0, 4)) || waktu[4] != '-' || !Digits(waktu.substr(5, 2)) ||
      waktu[7] != '-' || !Digits(waktu.substr(8, 2)) || waktu[10] != ' ' || !Digits(waktu.substr(11, 2)) ||
      waktu[13] != ':' || !Digits(waktu.substr(14, 2)) || waktu[16] != ':' || !Digits(waktu.substr(17, 2)))
    return "";
  return std::string(waktu) + " " + std::string(kZone);
}

// Looks from the end for a '-' with 8 digits before it and 6 after. In "a-20250131-142530-2" the
// last '-' fails, as only "2" follows it; the one before it gives day "20250131", time "142530"
// and the rest "-2", so the result is 2025-01-31 14:25:30 with the zone.
std::string BackupTimeOfName(std::string_view name) {
  if (name.ends_with(kExtension)) name.remove_suffix(kExtension.size());
  // A second file of the same second carries "-2", "-3", ... after the stamp.
  for (size_t at = name.size(); at-- > 0;) {
    // Fewer than 8 characters before the '-' cannot hold a day, and `at - 8` would wrap below
    // zero.
    if (name[at] != '-' || at < 8) continue;
    std::string_view day = name.substr(at - 8, 8), time = name.substr(at + 1);
    if (time.size() < 6 || !Digits(day) || !Digits(time.substr(0, 6))) continue;
    std::string_view rest = time.substr(6);
    if (rest.starts_with(kZone)) rest.remove_prefix(kZone.size());
    if (!rest.empty() && !(rest[0] == '-' && Digits(rest.substr(1)))) continue;
    return BackupTimeWib(std::string(day.substr(0, 4)) + "-" + std::string(day.substr(4, 2)) + "-" +
                         std::string(day.substr(6, 2)) + " " + std::string(time.substr(0, 2)) + ":" +
                         std::string(time.substr(2, 2)) + ":" + std::string(time.substr(4, 2)));
  }
  return "";
}

SavedBackups::SavedBackups(std::string dir, std::function<KeepRule()> rule)
    : dir_(std::move(dir)), rule_(std::move(rule)) {}

std::string SavedBackups::DownloadDir() const { return osx::PathText(osx::Path(dir_) / "unduhan"); }

// Asks the rule function on each call, or uses the defaults when none was given. The floor of 1
// means Prune leaves at least the newest file of each group, even for a rule of 0 or less.
KeepRule SavedBackups::Rule() const {
  KeepRule r = rule_ ? rule_() : KeepRule{};
  r.per_report = std::max(r.per_report, 1);
  r.full = std::max(r.full, 1);
  return r;
}

// An error in making the parent folders is not returned from here; MakePrivateDir's result for the
// folder itself decides the outcome.
Status SavedBackups::Ensure(const std::string& dir) const {
  std::error_code ec;
  fs::create_directories(osx::Path(dir).parent_path(), ec);
  std::string why;
  switch (osx::MakePrivateDir(dir, &why)) {
    case osx::PrivateDir::kReady:
      return {};
    case osx::PrivateDir::kCannotCreate:
      return Fail("gagal membuat folder backup " + dir + ": " + why);
    case osx::PrivateDir::kNotOwn:
      return Fail("folder backup " + dir + " bukan milik proses ini");
    case osx::PrivateDir::kCannotRestrict:
      return Fail("gagal mengatur hak akses folder backup " + dir);
  }
  return {};
}

std::vector<SavedBackups::Entry> SavedBackups::List(const std::string& main, const std::string& pelaporan) const {
  // The write time is carried only to break ties in the sort and is dropped from the result.
  struct Found {
    Entry entry;
    fs::file_time_type written;
  };
  std::vector<Found> found;
  std::error_code ec;
  // A folder that cannot be opened gives an empty list, and an error while stepping ends the scan
  // with what was found so far. Errors on a single entry go to `fe`, so they do not stop the loop.
  for (auto it = fs::directory_iterator(osx::Path(dir_), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code fe;
    if (!it->is_regular_file(fe) || it->is_symlink(fe)) continue;
    const std::string name = osx::PathText(it->path().filename());
    if (!PlainName(name)) continue;
    auto record = ReadBackupRecord(osx::PathText(it->path()));
    // Only what this server's databases held: another bank's file, left here
    // under another configuration, is never shown nor served.
    if (!record || record->database != main || record->database_pelaporan != pelaporan || main.empty()) continue;
    Entry e{name, *record, BackupTimeWib(record->waktu), it->file_size(fe)};
    // If the name gives no time either, the text stays empty and the file sorts after the dated
    // ones, which makes it the first of its group to be pruned.
    if (e.waktu.empty()) e.waktu = BackupTimeOfName(name);
    found.push_back({std::move(e), it->last_write_time(fe)});
  }
  // Every time is WIB in one form, so the text orders them.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.entry.waktu != b.entry.waktu) return a.entry.waktu > b.entry.waktu;
    if (a.written != b.written) return a.written > b.written;
    return a.entry.name > b.entry.name;
  });
  std::vector<Entry> out;
  out.reserve(found.size());
  for (auto& f : found) out.push_back(std::move(f.entry));
  return out;
}

std::optional<std::string> SavedBackups::Find(const std::string& name, const std::string& main,
                                              const std::string& pelaporan) const {
  // Checked before the name is joined to the folder, so a name with a separator or ".." cannot
  // lead outside it. The tests below match List's, so a file List would leave out is not found
  // here.
  if (!PlainName(name)) return std::nullopt;
  const std::string path = osx::PathText(osx::Path(dir_) / osx::Path(name));
  std::error_code ec;
  if (!fs::is_regular_file(osx::Path(path), ec) || fs::is_symlink(osx::Path(path), ec)) return std::nullopt;
  auto record = ReadBackupRecord(path);
  if (!record || main.empty() || record->database != main || record->database_pelaporan != pelaporan)
    return std::nullopt;
  return path;
}

std::vector<std::string> SavedBackups::Prune(const std::string& main, const std::string& pelaporan) const {
  const KeepRule rule = Rule();
  std::map<std::string, int> kept;
  std::vector<std::string> removed;
  for (const auto& e : List(main, pelaporan)) {
    const std::string group = GroupOf(e.record);
    const int keep = group == kFullBackupType ? rule.full : rule.per_report;
    // Relies on List giving the newest first. With a limit of 2, a group's files count 1, 2, 3:
    // the first two stay and the third goes.
    if (++kept[group] <= keep) continue;
    std::error_code ec;
    // False when the file is already gone or cannot be removed; it is then neither logged nor
    // returned.
    if (fs::remove(osx::Path(dir_) / osx::Path(e.name), ec)) {
      removed.push_back(e.name);
      logger::Printf("🧹 [BACKUP] Berkas isi sebelum restore %s dihapus (aturan simpan: %d per laporan, %d database)",
                     e.name, rule.per_report, rule.full);
    }
  }
  return removed;
}

// Goes by the name alone, without reading records or ages; folders and files with other names
// stay. A missing download folder simply ends the loop.
void SavedBackups::RemoveUnsentDownloads() const {
  std::error_code ec;
  for (auto it = fs::directory_iterator(osx::Path(DownloadDir()), ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::error_code fe;
    if (it->is_regular_file(fe) && PlainName(osx::PathText(it->path().filename()))) fs::remove(it->path(), fe);
  }
}

}  // namespace tarvik::service
