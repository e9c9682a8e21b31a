// The .kx9backup file: written member by member and read row by row, so a backup
// or a restore never holds more than one row of a table in memory.
#pragma once

#include <cstdio>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "pkg/errors/error.h"

namespace tarvik::service {

// Writes the JSON object of a backup with two spaces per level, members in the
// order given (callers give them in ascending byte order), <, > and & escaped,
// and no line end after the last brace. Not shared between threads.
class BackupWriter {
 public:
  explicit BackupWriter(std::FILE* out) : out_(out) {}

  // By-type files: "name": [rows] or null.
  void BeginList(std::string_view name);
  void Row(const nlohmann::json& row);
  void EndList();  // writes [] when no row came

  // Full files: "name": {"ddl": ..., "rows": [...] | null}; rows only for tables.
  void BeginObject(std::string_view name, const std::string* ddl, bool with_rows);
  // Full files: the record, as `_backup`: {"record": {...}}.
  void FullRecord(const nlohmann::json& record);
  void EndObject();

  void Finish();
  bool Failed() const;

 private:
  void Put(std::string_view s);
  void MemberHead(std::string_view name);

  std::FILE* out_;
  bool any_member_ = false;
  bool in_list_ = false;
  bool list_has_rows_ = false;
  int row_indent_ = 4;
  bool full_object_ = false;
};

// What a reader hands over while it walks a file.
struct BackupEvents {
  // A member begins; `has_value` is false for a null member.
  std::function<Status(const std::string& member, bool has_value)> begin;
  // Full files only: the member's ddl text.
  std::function<Status(const std::string& member, const std::string& ddl)> ddl;
  std::function<Status(const std::string& member, nlohmann::json&& row)> row;
  std::function<Status(const std::string& member)> end;
};

// Reads a by-type file (object of lists of row objects, or null) or a full file
// (object of objects with optional "ddl" text and "rows" list). Any other shape
// fails with "format backup tidak valid: ..."; an error of a callback ends the
// reading and is returned as it is.
// The file is read as a stream, never whole.
Status ReadBackup(std::istream& in, bool full, const BackupEvents& events);
Status ReadBackup(std::string_view bytes, bool full, const BackupEvents& events);

// What a by-type file holds, written as its first member: a list of one row,
// so a reader that knows nothing of it passes it over as no table of its
// group. Files of older versions have none.
inline constexpr std::string_view kBackupRecordMember = "_backup";
// A full file holds it as the object "record" of its member `_backup` (no
// definition, no rows), which older programs pass over; the reader hands it to
// `row` of that member.
inline constexpr std::string_view kFullRecordKey = "record";
// A full file's registry rows (status_pelaporan of the main database), as the
// rows of its member `_registry` (no definition): a restore lists again the
// reports whose tables it brings back.
inline constexpr std::string_view kRegistryMember = "_registry";
// The record's type of a full file: the whole reporting database.
inline constexpr std::string_view kFullBackupType = "dbpelaporan";
// Files of this format name every table that existed, an empty one as []: a
// restore empties it. Earlier files (no format) wrote an empty table as null
// and a missing or unreadable one as [].
inline constexpr int kBackupFormat = 2;
struct BackupRecord {
  int format = 0;        // kBackupFormat; 0 in files of earlier versions
  std::string module;    // registry code of the report ("LAPBUL"), or of the group for templates
  std::string type;      // the backup group as asked
  std::string prefix;    // empty: the core-banking templates
  std::string periode;   // the report's period as registered
  std::string database;  // the bank's main database
  std::string database_pelaporan;
  std::string waktu;  // time of the backup in Asia/Jakarta, "YYYY-MM-DD HH:MM:SS WIB" (earlier: no zone)
  std::string versi;  // program version
};
nlohmann::json ToJson(const BackupRecord& r);
// Nullopt when the row is not an object; missing members read as empty.
std::optional<BackupRecord> RecordFromJson(const nlohmann::json& row);
// The record of a by-type or full file, read from its first member only (a
// file's rows are never read); nullopt for a file without one or unreadable.
std::optional<BackupRecord> ReadBackupRecord(const std::string& path);

// Opens a backup file from its start; a restore reads it twice (check, apply).
using BackupOpener = std::function<Result<std::unique_ptr<std::istream>>()>;
// An opener over bytes in memory, which must outlive it.
BackupOpener BytesOpener(std::string_view bytes);

}  // namespace tarvik::service
