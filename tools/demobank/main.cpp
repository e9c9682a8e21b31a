// tarvik-demobank: creates the demo bank's core-banking and system databases.
// Usage: tarvik-demobank --host H --port P --user U [--password W] --main NAME --sys NAME
//        [--customers N] [--days N] [--offices N] [--seed N] [--loans N --savings N]
//        [--shapes S,...]  shapes of real banks: latin1, no-ckpn, no-optional, wide,
//                          first-generation, read-only-core (account <main>_ro,
//                          password --ro-password or "baca-saja"), upper-case-names
//                          (on a server with lower_case_table_names=0),
//                          unicode-collation
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "internal/service/patch_sys.h"
#include "pkg/database/database.h"
#include "tools/demobank/access.h"
#include "tools/demobank/shape_collation.h"
#include "tools/demobank/shapes.h"
#include "tools/demobank/whole_bank.h"

using namespace tarvik;

int main(int argc, char** argv) {
  std::map<std::string, std::string> a = {{"host", "127.0.0.1"}, {"port", "3306"},    {"user", "root"},
                                          {"password", ""},      {"main", "bprlavo"}, {"sys", "bprlavo_sys"}};
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    while (!k.empty() && k[0] == '-') k.erase(0, 1);
    a[k] = argv[i + 1];
  }
  database::ConnectOptions o;
  o.host = a["host"];
  o.port = std::atoi(a["port"].c_str());
  o.user = a["user"];
  o.password = a["password"];
  auto server = database::DB::Open(o);
  if (!server) {
    std::fprintf(stderr, "connect: %s\n", server.error().Message().c_str());
    return 1;
  }
  for (auto& n : {a["main"], a["sys"], a["main"] + "_re"}) {
    // A drop that fails leaves the database, and the CREATE below then fails and says so.
    (void)(*server)->Exec("DROP DATABASE IF EXISTS " + database::Quote(n));
    if (auto r = (*server)->Exec("CREATE DATABASE " + database::Quote(n) + " CHARACTER SET utf8mb4"); !r) {
      std::fprintf(stderr, "%s\n", r.error().Message().c_str());
      return 1;
    }
  }
  auto mo = o;
  mo.database = a["main"];
  auto so = o;
  so.database = a["sys"];
  auto m = database::DB::Open(mo);
  auto s = database::DB::Open(so);
  if (!m || !s) return 1;
  demobank::WholeBankOptions opts;
  if (a.count("customers")) opts.core.customers = std::atoi(a["customers"].c_str());
  if (a.count("days")) opts.core.days = std::atoi(a["days"].c_str());
  if (a.count("offices")) opts.core.offices = std::atoi(a["offices"].c_str());
  if (a.count("seed")) opts.core.seed = static_cast<uint32_t>(std::atoi(a["seed"].c_str()));
  if (a.count("loans")) opts.loans = std::atoi(a["loans"].c_str());
  if (a.count("savings")) opts.savings = std::atoi(a["savings"].c_str());
  if (auto r = demobank::CreateWholeBank(**m, **s, a["main"], opts); !r) {
    std::fprintf(stderr, "%s\n", r.error().Message().c_str());
    return 1;
  }
  // The menus as the server's start-up patch seeds them, and the ordinary role's share.
  {
    std::vector<service::PatchResult> seeded;
    service::PatchSysDatabase(**s, "", {}, seeded);
    if (auto r = demobank::GrantStaffMenus(**s); !r) {
      std::fprintf(stderr, "%s\n", r.error().Message().c_str());
      return 1;
    }
  }
  // First generation: one holiday without its tables, a week before the OBOX report date.
  // clang-format off
  const std::map<std::string, std::function<Status()>> shapes = {
      {"latin1",
       [&]() -> Status {
         if (auto r = demobank::ConvertCoreToLatin1(**m, a["main"]); !r) return r;
         return demobank::ConvertCoreToLatin1(**m, a["main"] + "_re");
       }},
      {"unicode-collation", [&] { return demobank::ConvertCoreToUnicodeCollation(**m, a["main"]); }},
      {"no-ckpn", [&] { return demobank::DropCkpnDatabase(**m, a["main"]); }},
      {"no-optional", [&] { return demobank::DropOptionalTables(**m); }},
      {"wide", [&] { return demobank::WidenCoreTables(**m, a["main"]); }},
      {"first-generation",
       [&] { return demobank::MakeFirstGeneration(**m, **s, a["main"], demobank::kFirstGenerationHoliday); }},
      {"upper-case-names", [&] { return demobank::RenameCoreTablesToOtherCase(**m, a["main"]); }},
      {"read-only-core",
       [&] {
         return demobank::MakeReadOnlyCoreAccount(**server, a["main"], a["sys"], a["main"] + "_ro",
                                                  a.count("ro-password") ? a["ro-password"] : "baca-saja");
       }},
  };
  // clang-format on
  std::string list = a["shapes"];
  for (size_t pos = 0; pos < list.size();) {
    size_t end = list.find(',', pos);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(pos, end - pos);
    pos = end + 1;
    if (name.empty()) continue;
    auto shape = shapes.find(name);
    if (shape == shapes.end()) {
      std::fprintf(stderr, "unknown shape: %s\n", name.c_str());
      return 1;
    }
    if (auto r = shape->second(); !r) {
      std::fprintf(stderr, "shape %s: %s\n", name.c_str(), r.error().Message().c_str());
      return 1;
    }
  }
  std::printf("demo bank ready: %s, %s\n", a["main"].c_str(), a["sys"].c_str());
  return 0;
}
