/*
 * Writes a backup as one JSON object, member by member, and reads it back as a stream of events.
 * BackupWriter puts text straight to its output and keeps just enough state to place commas,
 * brackets and indentation, so its calls must follow the order of the file. ReadBackup drives a
 * Walker through the SAX parser for two layouts: members that are lists of rows, or, in full mode,
 * objects holding ddl and rows. Only one row is held in memory at a time, and a failing event ends
 * the parse. ReadBackupRecord uses that to stop early.
 */
#include "internal/service/maintenance/backup_file.h"

#include <fstream>
#include <optional>
#include <span>
#include <spanstream>
#include <vector>

#include "pkg/osx/files.h"

namespace tarvik::service {

namespace {

// nlohmann writes <, > and & as they are; the backup file has them escaped.
// Outside strings these characters never occur in JSON.
std::string Escaped(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '<')
      out += "\\u003c";
    else if (c == '>')
      out += "\\u003e";
    else if (c == '&')
      out += "\\u0026";
    else
      out += c;
  }
  return out;
}

std::string Indented(const nlohmann::json& j, int indent) {
  // Invalid UTF-8 in a value is replaced rather than thrown on, so one bad byte in a row does not
  // abort the backup.
  std::string text = Escaped(j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
  std::string pad(indent, ' ');
  std::string out = pad;
  for (char c : text) {
    out += c;
    // Line breaks inside strings are escaped by dump, so each '\n' seen here is layout and can be
    // padded without changing data.
    if (c == '\n') out += pad;
  }
  return out;
}

}  // namespace

void BackupWriter::Put(std::string_view s) { std::fwrite(s.data(), 1, s.size(), out_); }

void BackupWriter::MemberHead(std::string_view name) {
  // The comma is written ahead of a member, not after it, so the last one needs no special
  // handling.
  Put(any_member_ ? ",\n  " : "{\n  ");
  any_member_ = true;
  // Dumped with the default strict handler, which throws on invalid UTF-8; names have to be valid,
  // unlike row values.
  Put(Escaped(nlohmann::json(std::string(name)).dump()));
  Put(": ");
}

void BackupWriter::BeginList(std::string_view name) {
  MemberHead(name);
  in_list_ = true;
  list_has_rows_ = false;
  row_indent_ = 4;
}

void BackupWriter::Row(const nlohmann::json& row) {
  // The opening bracket waits for the first row, which lets EndList write an empty list as "[]".
  Put(list_has_rows_ ? ",\n" : "[\n");
  list_has_rows_ = true;
  Put(Indented(row, row_indent_));
}

void BackupWriter::EndList() {
  if (list_has_rows_) {
    Put("\n");
    // The bracket sits one level above the rows: column 2 for a plain list (4 - 2), column 4 for
    // rows inside an object (6 - 2).
    Put(std::string(row_indent_ - 2, ' '));
    Put("]");
  } else {
    Put("[]");
  }
  in_list_ = false;
}

// A null `ddl` leaves that key out. With `with_rows` the list stays open for Row calls, and
// EndObject closes it.
void BackupWriter::BeginObject(std::string_view name, const std::string* ddl, bool with_rows) {
  MemberHead(name);
  full_object_ = true;
  Put("{");
  bool first = true;
  if (ddl) {
    Put("\n    \"ddl\": ");
    Put(Escaped(nlohmann::json(*ddl).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
    first = false;
  }
  if (with_rows) {
    Put(first ? "\n    \"rows\": " : ",\n    \"rows\": ");
    in_list_ = true;
    list_has_rows_ = false;
    row_indent_ = 6;
  }
}

// Writes the complete member, closing brace included, so no EndObject follows. The record is
// nested under its own key, which is how Walker tells it from other objects in full mode.
void BackupWriter::FullRecord(const nlohmann::json& record) {
  MemberHead(kBackupRecordMember);
  Put("{\n    ");
  Put(Escaped(nlohmann::json(std::string(kFullRecordKey)).dump()));
  Put(": ");
  Put(Escaped(record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
  Put("\n  }");
}

void BackupWriter::EndObject() {
  if (in_list_) EndList();
  Put("\n  }");
  full_object_ = false;
}

void BackupWriter::Finish() { Put(any_member_ ? "\n}" : "{}"); }

// The stream's error flag stays set once a write fails, so one check after the last call is
// enough; bytes still buffered report a failure only when flushed.
bool BackupWriter::Failed() const { return std::ferror(out_) != 0; }

// ---- reader ----

namespace {

using json = nlohmann::json;
using DomParser = nlohmann::detail::json_sax_dom_parser<json>;

// A SAX walker: it keeps the depth, hands whole row objects to the events and
// never builds the file as one document.
class Walker {
 public:
  // `ev` is kept by reference and must outlive the walk.
  Walker(bool full, const BackupEvents& ev) : full_(full), ev_(ev) {}

  Status error;

  bool null() { return Scalar(json(nullptr)); }
  bool boolean(bool v) { return Scalar(json(v)); }
  bool number_integer(json::number_integer_t v) { return Scalar(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return Scalar(json(v)); }
  bool number_float(json::number_float_t v, const std::string&) { return Scalar(json(v)); }
  bool string(std::string& v) { return Scalar(json(v)); }
  bool binary(json::binary_t&) { return Bad("nilai biner"); }

  bool start_object(std::size_t n) {
    // While a capture runs, every event goes to the DOM parser and depth_ stands still;
    // capture_depth_ counts the nesting instead.
    if (capture_) return Forward([&](DomParser& p) { return p.start_object(n); }, +1);
    if (depth_ == 0) return Open();
    if (InRows()) return StartCapture(true, [&](DomParser& p) { return p.start_object(n); });
    if (!full_ && depth_ == 1) return Bad("anggota '" + member_ + "' bukan daftar baris");
    if (full_ && depth_ == 1) {
      if (!Call(ev_.begin(member_, true))) return false;
      return Open();
    }
    // full_, depth 2: a member of the member's object that is not rows/ddl;
    // only the record's own object is handed over.
    const bool record = member_ == kBackupRecordMember && key_ == kFullRecordKey;
    return StartCapture(record, [&](DomParser& p) { return p.start_object(n); });
  }
  bool end_object() {
    if (capture_) return Forward([&](DomParser& p) { return p.end_object(); }, -1);
    --depth_;
    // In full mode a member ends with its object, not with its rows, because a ddl may still
    // follow them.
    if (full_ && depth_ == 1) return Call(ev_.end(member_));
    return true;
  }
  bool start_array(std::size_t n) {
    if (capture_) return Forward([&](DomParser& p) { return p.start_array(n); }, +1);
    if (depth_ == 0) return Bad("bukan objek");
    if (InRows()) {
      // An array among full-mode rows is parsed and dropped, whereas in the plain layout it is an
      // error.
      if (full_) return StartCapture(false, [&](DomParser& p) { return p.start_array(n); });
      return Bad("baris tabel '" + member_ + "' bukan objek");
    }
    if (!full_ && depth_ == 1) {
      if (!Call(ev_.begin(member_, true))) return false;
      rows_open_ = true;
      return Open();
    }
    if (full_ && depth_ == 2 && key_ == "rows") {
      rows_open_ = true;
      return Open();
    }
    if (full_ && depth_ == 2) return StartCapture(false, [&](DomParser& p) { return p.start_array(n); });
    return Bad("anggota '" + member_ + "' bukan objek");
  }
  bool end_array() {
    if (capture_) return Forward([&](DomParser& p) { return p.end_array(); }, -1);
    --depth_;
    // Only a member's row list gets this far, since other arrays are captured or refused.
    rows_open_ = false;
    if (!full_ && depth_ == 1) return Call(ev_.end(member_));
    return true;
  }
  bool key(std::string& k) {
    if (capture_) return Forward([&](DomParser& p) { return p.key(k); }, 0);
    if (depth_ == 1)
      member_ = k;
    else
      key_ = k;
    return true;
  }
  bool parse_error(std::size_t pos, const std::string&, const nlohmann::detail::exception& e) {
    error = Fail(std::string("format backup tidak valid: ") + e.what());
    return false;
  }

 private:
  // depth_ counts the open containers outside a capture: root 1, then the list at 2, or in full
  // mode the member's object at 2 and its rows at 3.
  bool InRows() const { return rows_open_ && depth_ == (full_ ? 3 : 2); }
  bool Open() {
    ++depth_;
    return true;
  }
  bool Bad(const std::string& what) {
    error = Fail("format backup tidak valid: " + what);
    return false;
  }
  bool Call(Status st) {
    if (!st) {
      error = std::move(st);
      return false;
    }
    return true;
  }
  bool Scalar(json v) {
    if (capture_) return Forward([&](DomParser& p) { return v.is_null() ? p.null() : AddScalar(p, v); }, 0);
    if (depth_ == 0) return Bad("bukan objek");
    if (!full_) {
      // A null member in the plain layout is reported as begin with false followed by end, which
      // keeps it distinct from an empty list, whose begin gets true.
      if (depth_ == 1 && v.is_null()) {
        if (!Call(ev_.begin(member_, false))) return false;
        return Call(ev_.end(member_));
      }
      if (depth_ == 1) return Bad("anggota '" + member_ + "' bukan daftar baris");
      return Bad("baris tabel '" + member_ + "' bukan objek");
    }
    if (depth_ == 1) return Bad("anggota '" + member_ + "' bukan objek");
    if (InRows()) return true;  // only object elements are rows
    if (key_ == "ddl") {
      if (v.is_string()) return Call(ev_.ddl(member_, v.get<std::string>()));
      if (v.is_null()) return true;
      return Bad("ddl '" + member_ + "' bukan teks");
    }
    if (key_ == "rows" && !v.is_null()) return Bad("rows '" + member_ + "' bukan daftar");
    return true;
  }
  // Nulls are handled by the caller, so the default branch sees strings only; get would throw on
  // another type.
  static bool AddScalar(DomParser& p, json& v) {
    switch (v.type()) {
      case json::value_t::boolean:
        return p.boolean(v.get<bool>());
      case json::value_t::number_integer:
        return p.number_integer(v.get<json::number_integer_t>());
      case json::value_t::number_unsigned:
        return p.number_unsigned(v.get<json::number_unsigned_t>());
      case json::value_t::number_float:
        return p.number_float(v.get<double>(), "");
      default: {
        auto s = v.get<std::string>();
        return p.string(s);
      }
    }
  }
  template <class F>
  bool StartCapture(bool keep, F&& first) {
    captured_ = json();
    // The parser builds into captured_ by reference, so captured_ is cleared before it and must
    // stay in place until the parser is reset.
    parser_.emplace(captured_, false);
    capture_ = true;
    keep_ = keep;
    capture_depth_ = 0;
    return Forward(first, +1);
  }
  template <class F>
  bool Forward(F&& f, int delta) {
    if (!f(*parser_)) return Bad("baris rusak");
    capture_depth_ += delta;
    // For {"a":[1]} the depth runs 1, 2, 1, 0. Keys and scalars add 0, so only the bracket
    // matching the first one ends the capture.
    if (capture_depth_ > 0) return true;
    capture_ = false;
    parser_.reset();
    if (!keep_) return true;
    return Call(ev_.row(member_, std::move(captured_)));
  }

  bool full_;
  const BackupEvents& ev_;
  int depth_ = 0;
  bool rows_open_ = false;
  std::string member_, key_;
  bool capture_ = false, keep_ = false;
  int capture_depth_ = 0;
  json captured_;
  std::optional<DomParser> parser_;
};

}  // namespace

Status ReadBackup(std::istream& in, bool full, const BackupEvents& events) {
  Walker w(full, events);
  // The final true makes the parser reject anything after the closing brace of the root.
  bool ok = json::sax_parse(in, &w, nlohmann::detail::input_format_t::json, true);
  if (!ok) {
    // Status is false when it holds a failure. The walker sets one whenever it returns false, so
    // the message below is a fallback.
    if (!w.error) return w.error;
    return Fail("format backup tidak valid: berkas tidak lengkap");
  }
  if (in.bad()) return Fail("gagal membaca berkas backup");
  return {};
}

Status ReadBackup(std::string_view bytes, bool full, const BackupEvents& events) {
  std::ispanstream in(std::span<const char>(bytes.data(), bytes.size()));
  return ReadBackup(in, full, events);
}

// RecordFromJson looks up the same keys, so a renamed key has to change in both.
nlohmann::json ToJson(const BackupRecord& r) {
  return nlohmann::json{{"format", r.format},
                        {"module", r.module},
                        {"type", r.type},
                        {"prefix", r.prefix},
                        {"periode", r.periode},
                        {"database", r.database},
                        {"database_pelaporan", r.database_pelaporan},
                        {"waktu", r.waktu},
                        {"versi", r.versi}};
}

// Only a non-object gives nullopt. Missing or mistyped fields become "" or format 0, so {} still
// yields a record and the caller has to judge its content.
std::optional<BackupRecord> RecordFromJson(const nlohmann::json& row) {
  if (!row.is_object()) return std::nullopt;
  auto text = [&](const char* k) {
    auto it = row.find(k);
    return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto format = row.find("format");
  return BackupRecord{format != row.end() && format->is_number_integer() ? format->get<int>() : 0,
                      text("module"),
                      text("type"),
                      text("prefix"),
                      text("periode"),
                      text("database"),
                      text("database_pelaporan"),
                      text("waktu"),
                      text("versi")};
}

std::optional<BackupRecord> ReadBackupRecord(const std::string& path) {
  // The record is the first member of a file this program writes: the walk
  // stops there, so a file of hundreds of megabytes costs one small read.
  const Status stop = Fail("record dibaca");
  // The layout is not known beforehand. On a full backup the plain pass fails at the record's
  // object without a row, and the second pass reads it; the file is reopened to start from the
  // beginning.
  for (bool full : {false, true}) {
    std::ifstream in(osx::Path(path), std::ios::binary);
    if (!in) return std::nullopt;
    std::optional<BackupRecord> record;
    BackupEvents ev;
    ev.begin = [&](const std::string& member, bool) -> Status {
      // Any other first member ends the walk, so a file without a leading record gives nullopt.
      return member == kBackupRecordMember ? Status() : stop;
    };
    ev.ddl = [&](const std::string&, const std::string&) -> Status { return stop; };
    ev.row = [&](const std::string&, json&& row) -> Status {
      record = RecordFromJson(row);
      return stop;
    };
    ev.end = [&](const std::string&) -> Status { return stop; };
    (void)ReadBackup(in, full, ev);  // stops at the first member, whatever the file holds after it
    if (record) return record;
  }
  return std::nullopt;
}

BackupOpener BytesOpener(std::string_view bytes) {
  // Captures the view, not the bytes: they must outlive the opener and its streams. Each call
  // gives a new stream at the start, so the backup can be read more than once.
  return [bytes]() -> Result<std::unique_ptr<std::istream>> {
    return std::make_unique<std::ispanstream>(std::span<const char>(bytes.data(), bytes.size()));
  };
}

}  // namespace tarvik::service
