/*
 * Checks how the configuration is read, validated, saved and located. LoadConfig reads a file and
 * falls back to the default for an unusable port, whereas Manager refuses such a port when it is
 * posted and leaves both file and memory as they were. The tests write small files into a
 * temporary folder, call the code and compare the settings it returns with the text on disk.
 * Working folder and HOME belong to the whole process, so tests that change them set them back.
 */
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/config.h"
#include "config/manager.h"

using namespace tarvik;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A folder of its own for a test, removed with everything in it when the object goes out of scope.
// Process id and counter make the name unique, so one test can hold two at once, and leftovers of
// an earlier run under the same name are cleared first.
class TempDir {
 public:
  TempDir() {
    path = fs::temp_directory_path() / ("tarvik-cfg-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string File(const std::string& name) const { return (path / name).string(); }
  fs::path path;
  static inline int counter = 0;
};

// The stream is a temporary, so the file is flushed and closed by the end of the statement and can
// be read at once.
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

// A quoted value is read up to the first character that is no digit, after spaces and sign:
// "12abc" gives 12 and "abc" gives 0. A bare number must be a whole one that fits 64 bits, so
// 3306.5, 1e3 and twenty nines all give 0.
TEST(FlexibleInt, ReadsNumbersAndQuotedNumbersNeverFailing) {
  struct Case {
    const char* json;
    int64_t want;
  } cases[] = {
      {"8080", 8080},
      {"\"8080\"", 8080},
      {"\" 8080 \"", 8080},
      {"\"12abc\"", 12},
      {"\"-5\"", -5},
      {"\"\"", 0},
      {"\"abc\"", 0},
      {"3306.5", 0},
      {"1e3", 0},
      {"null", 0},
      {"true", 0},
      {"[1]", 0},
      {"{}", 0},
      {"99999999999999999999", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(config::FlexibleInt::FromJSON(json::parse(c.json)).value, c.want) << c.json;
  }
}

TEST(LoadConfig, MissingFileWritesDefaultsOwnerOnly) {
  TempDir d;
  auto c = config::LoadConfig(d.File("config.json"));
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ(c->server.port, 44593);
  EXPECT_EQ(c->database_main.name, "bprlavo");
  std::string text = Read(d.File("config.json"));
  // rfind with position 0 matches at the start alone, so this fixes the order of the keys and the
  // two-space indent of the written defaults.
  EXPECT_EQ(text.rfind("{\n  \"server\": {\n    \"port\": 44593,\n    \"bpr_name\": \"PT BPR PQA\"", 0), 0u) << text;
  EXPECT_NE(text.back(), '\n');
  auto perms = fs::status(d.File("config.json")).permissions();
  // Masks the group and other bits: none may be set, because the file holds database passwords.
  EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

// A port outside 1 to 65535 is replaced by 44593 without an error, and so is 4545, although it
// lies in the range. Text after the closing brace is ignored. A section or text field of the wrong
// type makes the whole load fail.
TEST(LoadConfig, PortRulesAndParseErrors) {
  struct Case {
    std::string text;
    int64_t port;  // -1: expect an error
    // clang-format off
  } cases[] = {
      {R"({"server":{"port":0}})", 44593},
      {R"({"server":{"port":4545}})", 44593},
      {R"({"server":{"port":"8080"}})", 8080},
      {R"({"server":{"port":"abc"}})", 44593},
      // The system would wrap these to another port: the default is used instead.
      {R"({"server":{"port":65536}})", 44593},
      {R"({"server":{"port":-1}})", 44593},
      {R"({"server":{"port":"70000"}})", 44593},
      {R"({"server":{"port":65535}})", 65535},
      {R"({"server":{"port":1}})", 1},
      {R"({"server":{"port":8080}} trailing text)", 8080},
      {R"({"database_main":"x"})", -1},
      {R"({"database_main":{"host":5}})", -1},
      {R"(not json)", -1},
  };
  // clang-format on
  for (const auto& c : cases) {
    TempDir d;
    Write(d.File("c.json"), c.text);
    auto cfg = config::LoadConfig(d.File("c.json"));
    if (c.port < 0) {
      ASSERT_FALSE(cfg) << c.text;
      EXPECT_EQ(cfg.error().Message().rfind("gagal parse file config json: ", 0), 0u) << cfg.error().Message();
    } else {
      ASSERT_TRUE(cfg) << c.text;
      EXPECT_EQ(cfg->server.port, c.port) << c.text;
    }
  }
}

// The load itself succeeds: the unusable name becomes empty while the rest of the file is still
// accepted.
TEST(LoadConfig, DatabaseNameThatIsNotAnIdentifierIsIgnored) {
  TempDir d;
  Write(d.File("c.json"), R"({"database_main":{"host":"h","name":"x`; DROP"}})");
  auto cfg = config::LoadConfig(d.File("c.json"));
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->database_main.name, "");
}

// Letters, digits, _ and $ only; the reason names what is wrong.
TEST(DatabaseNameProblem, AcceptsTheNameRuleAndSaysWhyNot) {
  // `room` is the number of characters kept free for a suffix within the limit of 64: with 10 the
  // longest name is 54, so 54 letters pass and 55 are refused. Length is given in the message,
  // characters are checked by the rule alone. An empty name counts as no problem.
  struct Case {
    std::string name;
    size_t room;
    std::string why;  // part of the reason; empty: usable
    // clang-format off
  } cases[] = {
      {"", 0, ""},
      {"bprlavo", 10, ""},
      {"bpr_x$1", 0, ""},
      {"bpr-arthaguna", 0, "hanya boleh huruf, angka, _ dan $"},
      {"bpr arthaguna", 0, "hanya boleh"},
      {"bpr.x", 0, "hanya boleh"},
      {"bpr_k\xc3\xa9" "cil", 0, "hanya boleh"},
      {std::string(54, 'm'), 10, ""},
      {std::string(64, 's'), 0, ""},
      {std::string(55, 'm'), 10, "terlalu panjang: 55 karakter, paling banyak 54"},
      {std::string(65, 's'), 0, "terlalu panjang"},
      {"bpr ", 0, "hanya boleh"},
      {std::string("bpr\0x", 5), 0, "hanya boleh"},
      {"x`; DROP", 0, "hanya boleh"},
      {"bpr\xff", 0, "hanya boleh"},
  };
  // clang-format on
  for (const auto& c : cases) {
    const std::string got = config::DatabaseNameProblem(c.name, c.room);
    if (c.why.empty())
      EXPECT_EQ(got, "") << c.name;
    else
      EXPECT_NE(got.find(c.why), std::string::npos) << c.name << ": " << got;
    // IsValidDatabaseName takes no room, so 55 letters are valid for it although they are too long
    // when ten are reserved. The rows with a room are all well formed otherwise, hence the plain
    // true.
    EXPECT_EQ(config::IsValidDatabaseName(c.name), c.room ? true : c.why.empty()) << c.name;
  }
}

TEST(Manager, SaveMergesOneLevelKeepsUnknownKeysAndSortsKeys) {
  TempDir d;
  Write(
      d.File("c.json"),
      R"({"server":{"port":44593,"bpr_name":"A"},"database_main":{"host":"h","port":3306,"name":"m","user":"u","password":"p"}})");
  auto m = config::Manager::New(d.File("c.json"));
  ASSERT_TRUE(m);
  // Sections are merged key by key, other top-level keys are stored as posted. The port arrives as
  // text: the settings hold the number 8080, the file keeps "8080".
  auto saved = (*m)->UpdateAndSave(json{{"server", {{"port", "8080"}, {"bpr_name", "B"}}}, {"VITE_API_URL", "x"}});
  ASSERT_TRUE(saved) << saved.error().Message();
  EXPECT_EQ((*saved)->server.port, 8080);
  EXPECT_EQ((*saved)->database_main.password, "p");
  EXPECT_EQ((*m)->GetConfig()->server.bpr_name, "B");
  json file = json::parse(Read(d.File("c.json")));
  EXPECT_EQ(file["VITE_API_URL"], "x");
  EXPECT_EQ(file["server"]["port"], "8080");  // posted type kept
  std::string text = Read(d.File("c.json"));
  // Keys are sorted by byte value, in which capitals come before small letters.
  EXPECT_LT(text.find("\"VITE_API_URL\""), text.find("\"database_main\""));

  // A section posted with only some keys keeps the others as stored.
  saved = (*m)->UpdateAndSave(json{{"database_main", {{"host", "z"}}}});
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)->database_main.host, "z");
  EXPECT_EQ((*saved)->database_main.password, "p");
  EXPECT_EQ((*saved)->database_main.port, 3306);
  saved = (*m)->UpdateAndSave(json{{"server", {{"bpr_name", "X"}}}});
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)->server.bpr_name, "X");
  EXPECT_EQ((*saved)->server.port, 8080);
  // The port kept its text form through two later saves that did not mention it, so the merge
  // works on the stored JSON and not on the parsed settings.
  EXPECT_EQ(json::parse(Read(d.File("c.json")))["server"]["port"], "8080");
}

// A save writes the one configuration file, owner-only; the template in the
// working folder (as beside the program) keeps its bytes, no password in it.
TEST(Manager, ASaveWritesOnlyItsOwnFile) {
  TempDir home, work;
  auto oldCwd = fs::current_path();
  // Both places below the working folder get a template, while the manager is given a path in
  // another folder. A save that looked at the working folder would change one of them.
  fs::current_path(work.path);
  const std::string tpl = R"({"server":{"port":1234}})";
  Write(work.File("config.json"), tpl);
  fs::create_directories(work.path / "backend-tarvik");
  Write((work.path / "backend-tarvik" / "config.json").string(), tpl);
  auto m = config::Manager::New(home.File("config.json"));
  ASSERT_TRUE(m);
  auto saved = (*m)->UpdateAndSave(json{{"database_main", {{"password", "Rahasia-1"}}}});
  // Set back before the checks, which may end the test, and before `work` removes the folder the
  // process stands in.
  fs::current_path(oldCwd);
  ASSERT_TRUE(saved) << saved.error().Message();
  EXPECT_EQ(Read(work.File("config.json")), tpl);
  EXPECT_EQ(Read((work.path / "backend-tarvik" / "config.json").string()), tpl);
  EXPECT_EQ(json::parse(Read(home.File("config.json")))["database_main"]["password"], "Rahasia-1");
  EXPECT_EQ(fs::status(home.File("config.json")).permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);
}

TEST(Manager, InvalidSaveChangesNothing) {
  TempDir d;
  auto m = config::Manager::New(d.File("c.json"));
  ASSERT_TRUE(m);
  std::string before = Read(d.File("c.json"));
  // Kept to compare the pointer itself at the end: a refused save must not even swap in an equal
  // copy.
  auto old = (*m)->GetConfig();
  auto r = (*m)->UpdateAndSave(json{{"server", 5}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message().rfind("format config tidak valid: ", 0), 0u) << r.error().Message();
  // A name the server cannot hold is refused with the reason, as the user's to correct.
  for (json bad :
       {json{{"database_sys", {{"name", "a b "}}}}, json{{"database_main", {{"name", std::string(55, 'm')}}}}}) {
    r = (*m)->UpdateAndSave(bad);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(ErrorKind::Invalid)) << r.error().Message();
    EXPECT_NE(r.error().Message().find("tidak dapat dipakai: "), std::string::npos) << r.error().Message();
  }
  // A port the system would wrap is refused, naming the field; the page's own range is saved.
  for (json bad : {json{{"server", {{"port", 0}}}}, json{{"server", {{"port", 65536}}}},
                   json{{"server", {{"port", "-8080"}}}}, json{{"server", {{"port", "abc"}}}}}) {
    r = (*m)->UpdateAndSave(bad);
    ASSERT_FALSE(r) << bad.dump();
    EXPECT_TRUE(r.error().Is(ErrorKind::Invalid)) << r.error().Message();
    EXPECT_NE(r.error().Message().find("server.port"), std::string::npos) << r.error().Message();
  }
  // Compared once after all the refusals, so a single one that had written to the file would show
  // here.
  EXPECT_EQ(Read(d.File("c.json")), before);
  EXPECT_EQ((*m)->GetConfig(), old);
}

TEST(Manager, SaveOverInvalidFileKeepsOnlyPostedKeys) {
  TempDir d;
  auto m = config::Manager::New(d.File("c.json"));
  ASSERT_TRUE(m);
  // The file is damaged behind the manager's back. The next save cannot merge with it and starts
  // from an empty object, so the posted section is all that remains.
  Write(d.File("c.json"), "{broken");
  ASSERT_TRUE((*m)->UpdateAndSave(json{{"server", {{"port", 8080}}}}));
  json file = json::parse(Read(d.File("c.json")));
  EXPECT_EQ(file.size(), 1u);
  EXPECT_EQ((*m)->GetConfig()->server.port, 8080);
}

TEST(ResolveConfigPath, CreatesUserFileFromNewerTemplate) {
  TempDir home, work;
  // HOME and the working folder decide which paths are looked up; both are noted here to be set
  // back at the end.
  auto oldHome = std::getenv("HOME") ? std::string(std::getenv("HOME")) : std::string();
  auto oldCwd = fs::current_path();
  setenv("HOME", home.path.c_str(), 1);
  fs::current_path(work.path);
  Write(work.File("config.json"), R"({"server":{"port":1234}})");
  std::string p = config::ResolveConfigPath();
  EXPECT_EQ(p, (home.path / ".tarvik-backend" / "config.json").string());
  // The template is copied byte for byte, not parsed and written anew.
  EXPECT_EQ(Read(p), R"({"server":{"port":1234}})");
  // An older template changes nothing.
  Write(p, R"({"server":{"port":999}})");
  // Both files were written moments apart, so the template's time is set an hour back to make it
  // clearly the older one.
  fs::last_write_time(work.File("config.json"), fs::last_write_time(p) - std::chrono::hours(1));
  config::ResolveConfigPath();
  EXPECT_EQ(Read(p), R"({"server":{"port":999}})");
  fs::current_path(oldCwd);
  setenv("HOME", oldHome.c_str(), 1);
}
