/*
 * Sets up a database account limited to one reporting database and hands back a handle signed in
 * as it. The user name is derived from the database name, so repeated calls reach the same
 * account, and each call resets its password and grants through the server's handle. A second
 * handle then signs in with that password and is returned only once the database confirms who it
 * is and that its rights stay within the privilege list.
 */
#include "internal/service/maintenance/reporting_account.h"

#include <openssl/evp.h>

#include <algorithm>
#include <vector>

#include "internal/service/maintenance/database_account.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service {

namespace {

// What a full restore does in the reporting database: build, fill, rename and
// drop tables and views. No routines, triggers, events, temporary tables or
// locks.
constexpr std::string_view kPrivileges[] = {"SELECT", "INSERT", "UPDATE", "DELETE",      "CREATE",
                                            "DROP",   "ALTER",  "INDEX",  "CREATE VIEW", "SHOW VIEW"};

// The check in OpenReportingAccount accepts the same array, so a privilege added to it is both
// granted and allowed.
std::string PrivilegeList() {
  std::string out;
  for (auto p : kPrivileges) out += (out.empty() ? "" : ", ") + std::string(p);
  return out;
}

}  // namespace

// Lowercases the name first so spellings that differ in case share one account, then keeps 4 bytes
// of its SHA-256 as 8 hex digits: 13 + 8 = 21 characters however long the name is, within MySQL's
// limit of 32.
std::string ReportingAccountUser(std::string_view reporting) {
  const std::string name = text::ToLower(reporting);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(name.data(), name.size(), digest, &size, EVP_sha256(), nullptr);
  std::string out = "tarvik_pulih_";
  for (unsigned int i = 0; i < 4 && i < size; ++i) {
    out += "0123456789abcdef"[digest[i] >> 4];
    out += "0123456789abcdef"[digest[i] & 0xF];
  }
  return out;
}

Result<database::Handle> OpenReportingAccount(const database::Handle& server, std::string_view reporting,
                                              int connections) {
  const std::string user = ReportingAccountUser(reporting);
  auto account = AccountNextToServer(*server, user);
  if (!account) return Fail("akun database pelaporan " + user + " tidak dapat disiapkan: " + account.error().Message());
  const std::string password = RandomPassword();
  // Stops before any statement runs, so the account is not given an empty password.
  if (password.empty()) return Fail("akun database pelaporan tidak dapat disiapkan: sumber acak aman tidak tersedia");
  // Order matters: CREATE does nothing for an existing account, so ALTER is what gives it the new
  // password; REVOKE then clears older grants before GRANT adds the current list.
  const std::vector<std::string> statements = {
      "CREATE USER IF NOT EXISTS " + *account + " IDENTIFIED BY " + AccountLiteral(password),
      "ALTER USER " + *account + " IDENTIFIED BY " + AccountLiteral(password),
      "REVOKE ALL PRIVILEGES, GRANT OPTION FROM " + *account,
      "GRANT " + PrivilegeList() + " ON " + GrantDatabase(reporting) + ".* TO " + *account,
  };
  for (const auto& sql : statements)
    if (auto r = server->Exec(sql); !r)
      return Fail(fmt::Sprintf("akun database pelaporan %s tidak dapat disiapkan oleh akun server (%v): restore "
                               "database pelaporan memerlukan akun server yang boleh membuat akun dan memberi hak "
                               "pada database %s",
                               *account, r.error(), reporting));

  database::ConnectOptions o = server->Options();
  o.user = user;
  o.password = password;
  o.database = std::string(reporting);
  o.max_open = connections;
  o.max_idle = connections;
  auto db = database::DB::Open(o);
  if (!db) return Fail(fmt::Sprintf("akun database pelaporan %s tidak dapat masuk: %v", *account, db.error()));
  // Another entry of the user table (an anonymous user, another host) may be
  // the one the database matched: only this account's rights count.
  auto me = (*db)->QueryRow("SELECT CURRENT_USER()");
  // Stays empty when the query fails or gives no row, and the next test then refuses the account.
  std::string current = me && *me ? (**me)[0].Text() : "";
  std::string excess;
  if (!current.starts_with(user + "@")) {
    excess = "database mengenalinya sebagai " + (current.empty() ? std::string("akun lain") : current);
  } else {
    // A schema right passes only for this database, not given as a pattern, and with a listed
    // privilege; table rights are refused outright.
    excess = AccountExcess(
        **db, {.schema =
                   [&](std::string_view db_name, bool pattern, std::string_view type) {
                     return !pattern && text::EqualFold(db_name, reporting) &&
                            std::find(std::begin(kPrivileges), std::end(kPrivileges), type) != std::end(kPrivileges);
                   },
               .table = [](std::string_view, std::string_view, std::string_view) { return false; }});
  }
  if (!excess.empty()) {
    (*db)->Close();
    return Fail(fmt::Sprintf("akun database pelaporan %s tidak dapat dipakai: %s", *account, excess));
  }
  return *db;
}

}  // namespace tarvik::service
