#include <vector>

#include "pkg/errors/format.h"
#include "tools/demobank/shapes.h"

namespace tarvik::demobank {

Status MakeReadOnlyCoreAccount(database::Executor& server, const std::string& main_name, const std::string& sys_name,
                               const std::string& user, const std::string& password) {
  auto own = server.Query(
      "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND LOWER(TABLE_NAME) REGEXP ? "
      "ORDER BY TABLE_NAME",
      main_name, ProgramTablesPattern());
  if (!own) return Fail(fmt::Errorf("demobank: tabel program: %w", own.error()));
  // A server with anonymous accounts matches ''@'localhost' before 'user'@'%'
  // for a local client: the account is made for both hosts.
  for (const char* host : {"%", "localhost"}) {
    const std::string account = database::Quote(user) + "@" + database::Quote(host);
    if (auto r = server.Exec("DROP USER IF EXISTS " + account); !r)
      return Fail(fmt::Errorf("demobank: akun baca-saja: %w", r.error()));
    if (auto r = server.Exec("CREATE USER " + account + " IDENTIFIED BY ?", password); !r)
      return Fail(fmt::Errorf("demobank: akun baca-saja: %w", r.error()));
    std::vector<std::string> steps;
    for (const std::string& db : {main_name, main_name + "_re", main_name + "_ckpn"})
      steps.push_back("GRANT SELECT ON " + database::Quote(db) + ".* TO " + account);
    for (const std::string& db : {sys_name, main_name + "_pelaporan"})
      steps.push_back("GRANT ALL PRIVILEGES ON " + database::Quote(db) + ".* TO " + account);
    // The registry is made by the program at its first start: a grant that
    // carries CREATE may name a table that is not there yet.
    std::vector<std::string> tables = {"status_pelaporan"};
    for (const auto& r : *own)
      if (r[0].Text() != "status_pelaporan") tables.push_back(r[0].Text());
    for (const auto& t : tables)
      steps.push_back("GRANT ALL PRIVILEGES ON " + database::Qualified(main_name, t) + " TO " + account);
    for (const auto& sql : steps)
      if (auto r = server.Exec(sql); !r) return Fail(fmt::Errorf("demobank: akun baca-saja: %w", r.error()));
  }
  return {};
}

}  // namespace tarvik::demobank
