// The configuration document config.json and where it lives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "pkg/errors/error.h"

namespace tarvik::config {

// A port number that reads a JSON number or a quoted number and never fails
// (anything unreadable is 0); always written as a number.
struct FlexibleInt {
  int64_t value = 0;
  FlexibleInt() = default;
  FlexibleInt(int64_t v) : value(v) {}
  operator int64_t() const { return value; }
  static FlexibleInt FromJSON(const nlohmann::json& j);
};

struct ServerConfig {
  FlexibleInt port;
  std::string bpr_name;
};

struct DatabaseConfig {
  std::string host;
  FlexibleInt port;
  std::string name;
  std::string user;
  std::string password;
};

struct RedisConfig {
  std::string host;
  FlexibleInt port;
};

// Where the self-update looks for releases. Only verified HTTPS is used: the
// manifest at manifest_url (ending in /version.json) and executables only from
// allowed_hosts. ca_file, when set, is the CA bundle to trust instead of the
// system's. An empty manifest_url turns the update check off.
struct UpdaterConfig {
  std::string manifest_url;
  std::string ca_file;
  std::vector<std::string> allowed_hosts;
  FlexibleInt max_size_mb = 512;
  bool operator==(const UpdaterConfig&) const = default;
};

// How many of the files a restore keeps of what it replaced stay in the
// server's backup folder: the newest saved_per_report of each report (or of a
// module's templates) and the newest saved_full of the whole reporting
// database. A value below 1 is read as 1: the copy a restore just made stays.
struct BackupConfig {
  FlexibleInt saved_per_report = 10;
  FlexibleInt saved_full = 3;
  bool operator==(const BackupConfig&) const = default;
};

// The SQL console's own database account: made and kept by the server (its
// grants follow the databases configured), its password random. Never shown by
// the configuration routes, and a post cannot change it.
struct ConsoleAccountConfig {
  std::string user;
  std::string password;
  bool operator==(const ConsoleAccountConfig&) const = default;
};

// One published configuration. Never changed after it is published: share it freely.
struct Config {
  ServerConfig server;
  DatabaseConfig database_main;
  DatabaseConfig database_sys;
  DatabaseConfig database_ckpn;
  RedisConfig redis;
  UpdaterConfig updater;             // written to the file only when set
  BackupConfig backup;               // written to the file only when not the defaults
  ConsoleAccountConfig sql_console;  // written to the file only when set
};

// The configuration file's key of ConsoleAccountConfig.
inline constexpr const char* kConsoleAccountKey = "sql_console";
// The console account's user name for system database `sys_db` and
// installation mark `mark` (at most 17 characters; empty: the name every
// installation on the system database once shared), at most 32 characters
// (MySQL 5.7). Each installation has its own account, so one setting its
// password never stops another's console.
std::string ConsoleUserName(std::string_view sys_db, std::string_view mark);

constexpr int64_t kDefaultPort = 44593;

Config DefaultConfig();

// Parses a document; a section or text field of the wrong JSON type is an error,
// unknown keys are ignored, null leaves the default.
Result<Config> ConfigFromJSON(const nlohmann::json& j);
// The document in key order of the file (server, database_main, …).
nlohmann::json ConfigToJSON(const Config& c);

// Why a database name is refused: empty when it is usable. Names are letters,
// digits, `_` and `$` (the rule every statement that formats one relies on);
// statements still quote them with database::Quote.
// suffix_room: characters the longest derived name adds (10 for the main
// database's "<main>_pelaporan"), so that it stays within 64. Empty is usable
// (not configured).
std::string DatabaseNameProblem(const std::string& name, size_t suffix_room = 0);
// The reporting database is named after the bank's core database: "<main>_pelaporan".
inline constexpr std::string_view kReportingSuffix = "_pelaporan";
// The reporting database of the core database `main`; every server module
// derives the name here.
std::string ReportingDatabaseName(std::string_view main);
// The longest suffix of a database derived from the main one ("_pelaporan").
inline constexpr size_t kMainSuffixRoom = kReportingSuffix.size();

// True when DatabaseNameProblem finds nothing.
bool IsValidDatabaseName(const std::string& name);

// The configuration file to use; may create ~/.tarvik-backend and copy a template.
std::string ResolveConfigPath();
// The server's own data folder: the folder of its configuration file
// `config_path`; without one, <home>/.tarvik-backend, else the working folder.
// Another installation (another home or configuration) has another one.
std::string DataDir(const std::string& config_path);
// True when the working folder is a source tree of this program.
bool IsDevMode();
// Path of a config.json shipped with the program, or empty.
std::string FindBundledConfigTemplate();

// Reads the file; a missing file gives (and writes) the defaults. A server port
// of 0 or 4545, or one outside 1 to 65535 (logged), is read as 44593.
Result<Config> LoadConfig(const std::string& path);

// Writes bytes through a temporary file and a rename, readable by the owner only
// (the file holds passwords).
Status WriteConfigFile(const std::string& path, const std::string& bytes);

}  // namespace tarvik::config
