/*
 * Finds the configuration file, reads it into a Config and writes configuration text to disk.
 * ResolveConfigPath chooses the path and may first copy a template there; LoadConfig parses the
 * file, lets ConfigFromJSON fill the fields, then checks the port and the database names. When
 * there is no file, OrderedConfig turns the defaults into JSON and WriteConfigFile stores it. Text
 * fields and sections of a wrong type fail the load, while an unreadable number becomes 0.
 */
#include "config/config.h"
#include "config/port.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <tuple>

#include <nlohmann/json.hpp>

#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/osx/files.h"
#include "pkg/osx/os.h"
#include "pkg/text/text.h"

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace tarvik::config {

// Takes a JSON integer or a string that starts with one; other values, such as 3.5, true or null,
// give 0. Digits are read up to the first other character: "-12abc" gives -12, while "abc" and "+"
// give 0. A caller cannot tell a real 0 from an unreadable value.
FlexibleInt FlexibleInt::FromJSON(const json& j) {
  if (j.is_number_integer()) {
    // Unsigned values past the signed range are out of range: 0.
    if (j.is_number_unsigned() && j.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return 0;
    return j.get<int64_t>();
  }
  if (!j.is_string()) return 0;
  std::string s = j.get<std::string>();
  s = text::Trim(s);
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return 0;
  int64_t v = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
    int d = s[i] - '0';
    // Checked before multiplying, since signed overflow is undefined. With v at 922337203685477580
    // a digit 7 passes and gives INT64_MAX, while an 8 returns 0. The sign comes last, so the
    // lowest int64_t written as a string also gives 0.
    if (v > (INT64_MAX - d) / 10) return 0;
    v = v * 10 + d;
  }
  return neg ? -v : v;
}

// LoadConfig uses these when there is no file. A file that lacks a section keeps the Config type's
// own initial values instead.
Config DefaultConfig() {
  Config c;
  c.server.port = kDefaultPort;
  c.server.bpr_name = "PT BPR PQA";
  c.database_main = {"127.0.0.1", 3306, "bprlavo", "root", ""};
  c.database_sys = {"127.0.0.1", 3306, "bprlavo_sys", "root", ""};
  c.database_ckpn = {"127.0.0.1", 3306, "pqa_ckpn", "root", ""};
  c.redis = {"localhost", 6379};
  return c;
}

namespace {

// A missing or null key leaves `out` as it is. Another type is an error that fails the whole load,
// as "user": 5 does.
Status ReadText(const json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) return Fail(fmt::Sprintf("field %s: cannot unmarshal %s into string", key, it->type_name()));
  out = it->get<std::string>();
  return {};
}

// Needs no status, as an unreadable number is 0 and not an error. A missing key keeps the value,
// but a null one sets 0, unlike in ReadText.
void ReadInt(const json& obj, const char* key, FlexibleInt& out) {
  auto it = obj.find(key);
  if (it != obj.end()) out = FlexibleInt::FromJSON(*it);
}

Status ReadSection(const json& doc, const char* key, auto&& fill) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return {};
  if (!it->is_object()) return Fail(fmt::Sprintf("section %s: cannot unmarshal %s into object", key, it->type_name()));
  return fill(*it);
}

Status ReadDatabase(const json& doc, const char* key, DatabaseConfig& db) {
  return ReadSection(doc, key, [&](const json& s) -> Status {
    if (auto r = ReadText(s, "host", db.host); !r) return r;
    ReadInt(s, "port", db.port);
    if (auto r = ReadText(s, "name", db.name); !r) return r;
    if (auto r = ReadText(s, "user", db.user); !r) return r;
    return ReadText(s, "password", db.password);
  });
}

ordered_json DatabaseJSON(const DatabaseConfig& d) {
  return ordered_json{
      {"host", d.host}, {"port", d.port.value}, {"name", d.name}, {"user", d.user}, {"password", d.password}};
}

// The order of the keys here is their order in the file. The last three sections are written only
// when they differ from their initial values, so the default configuration carries none of them.
// Keys that ConfigFromJSON does not read are not carried over.
ordered_json OrderedConfig(const Config& c) {
  ordered_json j;
  j["server"] = ordered_json{{"port", c.server.port.value}, {"bpr_name", c.server.bpr_name}};
  j["database_main"] = DatabaseJSON(c.database_main);
  j["database_sys"] = DatabaseJSON(c.database_sys);
  j["database_ckpn"] = DatabaseJSON(c.database_ckpn);
  j["redis"] = ordered_json{{"host", c.redis.host}, {"port", c.redis.port.value}};
  if (!(c.updater == UpdaterConfig{}))
    j["updater"] = ordered_json{{"manifest_url", c.updater.manifest_url},
                                {"ca_file", c.updater.ca_file},
                                {"allowed_hosts", c.updater.allowed_hosts},
                                {"max_size_mb", c.updater.max_size_mb.value}};
  if (!(c.backup == BackupConfig{}))
    j["backup"] =
        ordered_json{{"saved_per_report", c.backup.saved_per_report.value}, {"saved_full", c.backup.saved_full.value}};
  if (!(c.sql_console == ConsoleAccountConfig{}))
    j[kConsoleAccountKey] = ordered_json{{"user", c.sql_console.user}, {"password", c.sql_console.password}};
  return j;
}

bool IsDir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

std::string Absolute(const fs::path& p) {
  std::error_code ec;
  auto a = fs::absolute(p, ec);
  return osx::PathText(ec ? p : a.lexically_normal());
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(osx::Path(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// An unreadable time on either side gives false, so ResolveConfigPath then keeps the user's file.
bool NewerThan(const std::string& a, const std::string& b) {
  std::error_code e1, e2;
  auto ta = fs::last_write_time(osx::Path(a), e1);
  auto tb = fs::last_write_time(osx::Path(b), e2);
  return !e1 && !e2 && ta > tb;
}

}  // namespace

Result<Config> ConfigFromJSON(const json& doc) {
  Config c;
  if (!doc.is_object()) return Fail(fmt::Sprintf("cannot unmarshal %s into Config", doc.type_name()));
  auto server = ReadSection(doc, "server", [&](const json& s) -> Status {
    ReadInt(s, "port", c.server.port);
    return ReadText(s, "bpr_name", c.server.bpr_name);
  });
  if (!server) return Fail(server.error());
  for (auto [key, db] : {std::pair{"database_main", &c.database_main}, std::pair{"database_sys", &c.database_sys},
                         std::pair{"database_ckpn", &c.database_ckpn}}) {
    if (auto r = ReadDatabase(doc, key, *db); !r) return Fail(r.error());
  }
  auto redis = ReadSection(doc, "redis", [&](const json& s) -> Status {
    ReadInt(s, "port", c.redis.port);
    return ReadText(s, "host", c.redis.host);
  });
  if (!redis) return Fail(redis.error());
  auto updater = ReadSection(doc, "updater", [&](const json& s) -> Status {
    if (auto r = ReadText(s, "manifest_url", c.updater.manifest_url); !r) return r;
    if (auto r = ReadText(s, "ca_file", c.updater.ca_file); !r) return r;
    ReadInt(s, "max_size_mb", c.updater.max_size_mb);
    // More lenient than the text fields: a value that is not an array is ignored, and an entry
    // that is not a string is dropped.
    if (auto it = s.find("allowed_hosts"); it != s.end() && it->is_array())
      for (const auto& h : *it)
        if (h.is_string()) c.updater.allowed_hosts.push_back(h.get<std::string>());
    return {};
  });
  if (!updater) return Fail(updater.error());
  auto backup = ReadSection(doc, "backup", [&](const json& s) -> Status {
    ReadInt(s, "saved_per_report", c.backup.saved_per_report);
    ReadInt(s, "saved_full", c.backup.saved_full);
    return {};
  });
  if (!backup) return Fail(backup.error());
  auto console = ReadSection(doc, kConsoleAccountKey, [&](const json& s) -> Status {
    if (auto r = ReadText(s, "user", c.sql_console.user); !r) return r;
    return ReadText(s, "password", c.sql_console.password);
  });
  if (!console) return Fail(console.error());
  return c;
}

// Lower-casing first gives "BPR_SYS" and "bpr_sys" the same result. The name is a 14-character
// prefix plus eight hex digits, 22 characters, then "_" and the mark when there is one.
std::string ConsoleUserName(std::string_view sys_db, std::string_view mark) {
  // FNV-1a: a stable short mark of the name, not a secret.
  uint64_t h = 1469598103934665603ull;
  for (char ch : text::ToLower(sys_db)) {
    h ^= static_cast<unsigned char>(ch);
    h *= 1099511628211ull;
  }
  const auto hash = static_cast<uint32_t>(h ^ (h >> 32));
  std::string out = "tarvik_konsol_";
  for (int shift = 28; shift >= 0; shift -= 4) out += "0123456789abcdef"[(hash >> shift) & 0xF];
  if (!mark.empty()) out += "_" + std::string(mark);
  return out;
}

// The round trip through text gives a plain json, whose keys sort by name instead of keeping the
// order above. The database passwords are included.
json ConfigToJSON(const Config& c) { return json::parse(OrderedConfig(c).dump()); }

// Returns the reason, or an empty string when the name can be used. An empty name passes too.
// `suffix_room` reserves space for a derived name: with 10 reserved, a 55-character name makes 65
// and is refused, with 54 given as the limit.
std::string DatabaseNameProblem(const std::string& name, size_t suffix_room) {
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
    if (!ok) return "hanya boleh huruf, angka, _ dan $";
  }
  if (name.size() + suffix_room > 64)
    return suffix_room ? fmt::Sprintf("terlalu panjang: %d karakter, paling banyak %d (nama turunannya maks. 64)",
                                      name.size(), 64 - suffix_room)
                       : fmt::Sprintf("terlalu panjang: %d karakter, paling banyak 64", name.size());
  return "";
}

std::string ReportingDatabaseName(std::string_view main) { return std::string(main) + std::string(kReportingSuffix); }

bool IsValidDatabaseName(const std::string& name) { return DatabaseNameProblem(name).empty(); }

// Writes the whole text to a file beside the target and renames it over the target, so a write
// that fails halfway leaves the old configuration in place.
Status WriteConfigFile(const std::string& path, const std::string& bytes) {
  fs::path target = osx::Path(path);
  fs::path tmp = target;
  tmp += ".tmp";
  {
    // The inner block closes the stream before the rename, as Windows does not rename a file that
    // is held open this way.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return Fail(fmt::Sprintf("open %s: %s", osx::PathText(tmp), std::strerror(errno)));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Pushes the buffered bytes out so that the check below sees a full disk; the destructor would
    // hide that failure.
    out.flush();
    if (!out) return Fail(fmt::Sprintf("write %s: %s", osx::PathText(tmp), std::strerror(errno)));
  }
  std::error_code ec;
  // It holds the database passwords.
  (void)osx::RestrictToOwner(osx::PathText(tmp));
  fs::rename(tmp, target, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return Fail(fmt::Sprintf("rename %s: %s", osx::PathText(target), ec.message()));
  }
  return {};
}

// Both places are relative to the working directory, so the answer depends on where the program is
// started.
bool IsDevMode() {
  // The source tree is recognised by its build manifest naming this project.
  for (fs::path dir : {fs::path("."), fs::path("backend-tarvik")}) {
    auto text = ReadFile((dir / "CMakeLists.txt").string());
    if (text && text->find("project(tarvik") != std::string::npos) return true;
  }
  return false;
}

std::string FindBundledConfigTemplate() {
  if (auto exe = osx::ExecutablePath()) {
    fs::path d = osx::Path(*exe).parent_path();
    for (fs::path p :
         {d / ".." / "Resources" / "config.json", d / "config.json", d / ".." / ".." / ".." / "config.json"}) {
      if (osx::FileExists(osx::PathText(p))) return osx::PathText(p.lexically_normal());
    }
  }
  for (fs::path p : {fs::path("config.json"), fs::path("backend-tarvik") / "config.json"}) {
    if (osx::FileExists(p.string())) return Absolute(p);
  }
  return {};
}

// In the source tree an existing config.json is used directly, with no copy. Otherwise the file
// belongs in the home folder, where a template may fill it. The returned path need not exist:
// LoadConfig then starts from the defaults and tries to write them there.
std::string ResolveConfigPath() {
  if (IsDevMode()) {
    for (fs::path p : {fs::path("config.json"), fs::path("backend-tarvik") / "config.json"}) {
      if (osx::FileExists(p.string())) return Absolute(p);
    }
  }
  auto home = osx::HomeDir();
  if (!home) return osx::FileExists("config.json") ? Absolute("config.json") : std::string("config.json");

  fs::path dir = osx::Path(*home) / ".tarvik-backend";
  std::error_code ec;
  if (!IsDir(dir)) {
    fs::create_directories(dir, ec);
    fs::permissions(dir,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec,
                    ec);
  }
  std::string user = osx::PathText(dir / "config.json");
  std::string tpl = FindBundledConfigTemplate();
  if (!tpl.empty() && tpl != user) {
    if (osx::FileExists(user)) {
      // A newer template replaces the user's whole file, without merging. The copy gets a fresh
      // write time, so the next start finds it newer than the template and leaves it alone, as it
      // does a file edited since.
      if (NewerThan(tpl, user)) {
        auto bytes = ReadFile(tpl);
        if (bytes && !bytes->empty() && WriteConfigFile(user, *bytes)) {
          logger::Printf("🔄 Sinkronisasi konfigurasi dari template yang lebih baru (%s -> %s)", tpl, user);
        }
      }
    } else {
      auto bytes = ReadFile(tpl);
      if (bytes && !bytes->empty() && WriteConfigFile(user, *bytes)) {
        logger::Printf("📋 Inisialisasi konfigurasi baru dari template (%s) -> %s", tpl, user);
      }
    }
  }
  return user;
}

// The path is made absolute first, so a bare "config.json" gives the working directory instead of
// an empty parent.
std::string DataDir(const std::string& config_path) {
  if (!config_path.empty()) {
    fs::path dir = osx::Path(Absolute(osx::Path(config_path))).parent_path();
    if (!dir.empty()) return osx::PathText(dir);
  }
  if (auto home = osx::HomeDir()) return osx::PathText(osx::Path(*home) / ".tarvik-backend");
  return Absolute(".");
}

Result<Config> LoadConfig(const std::string& path) {
  std::ifstream in(osx::Path(path), std::ios::binary);
  if (!in) {
    std::error_code ec;
    // A missing file leads to the defaults; one that exists but does not open is an error, so its
    // settings are not silently passed over.
    if (!fs::exists(osx::Path(path), ec)) {
      Config c = DefaultConfig();
      // The first start runs on the defaults either way; a file that cannot be written shows at the first save.
      (void)WriteConfigFile(path, OrderedConfig(c).dump(2));
      return c;
    }
    return Fail(fmt::Errorf("gagal membuka file config %s: %w", path, Error(std::strerror(errno))));
  }
  json doc;
  try {
    in >> doc;  // reads the first JSON value only; what follows is not read
  } catch (const json::exception& e) {
    return Fail(fmt::Errorf("gagal parse file config json: %w", Error(e.what())));
  }
  auto c = ConfigFromJSON(doc);
  if (!c) return Fail(fmt::Errorf("gagal parse file config json: %w", c.error()));
  // An unreadable port such as "abc" arrives as 0 and gets the default without a log line, as does
  // 4545. Other ports that ServerPortProblem refuses are logged before they are replaced.
  if (c->server.port == 0 || c->server.port == 4545) c->server.port = kDefaultPort;
  if (auto why = ServerPortProblem(c->server.port); !why.empty()) {
    logger::Printf("⚠️ %s (di %s), dipakai port %d", why, path, kDefaultPort);
    c->server.port = kDefaultPort;
  }
  // A name that could change a statement is never used: the pool treats it as unset.
  for (auto [label, db, room] : {std::tuple{"database_main", &c->database_main, kMainSuffixRoom},
                                 std::tuple{"database_sys", &c->database_sys, size_t{0}},
                                 std::tuple{"database_ckpn", &c->database_ckpn, size_t{0}}}) {
    // The main name must leave kMainSuffixRoom free because longer names, such as
    // ReportingDatabaseName's, are built from it. `db` points into `c`, so clearing the name
    // changes the result, and the load still succeeds.
    if (auto why = DatabaseNameProblem(db->name, room); !why.empty()) {
      logger::Printf("⚠️ Nama database %s %q di %s tidak dapat dipakai (%s), diabaikan", label, db->name, path,
                     why);
      db->name.clear();
    }
  }
  return c;
}

}  // namespace tarvik::config
