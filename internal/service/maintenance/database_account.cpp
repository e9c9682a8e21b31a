/*
 * Spells account names, passwords and database names for account statements, and audits what a
 * signed-in account holds. The audit takes a connection signed in as the account under test, reads
 * its server, database, table and column grants and its roles from the catalogue, and gathers each
 * finding into one text. Database and table grants are judged by the caller's two callbacks, while
 * global privileges other than USAGE, grant options and roles count as excess without asking.
 */
#include "internal/service/maintenance/database_account.h"

#include <openssl/rand.h>

#include <algorithm>
#include <vector>

#include "pkg/database/server_errors.h"

namespace tarvik::service {

namespace {

// The stored grant's database name, and whether it is a pattern (an unescaped
// `_` or `%`).
std::string GrantedDatabase(std::string_view stored, bool& pattern) {
  std::string out;
  pattern = false;
  for (size_t i = 0; i < stored.size(); ++i) {
    // A backslash makes the next character literal: `a\_b` gives a_b with `pattern` false, while a
    // bare `a_b` gives the same name with `pattern` true. A backslash at the very end has nothing
    // to escape and is kept.
    if (stored[i] == '\\' && i + 1 < stored.size()) {
      out += stored[++i];
      continue;
    }
    if (stored[i] == '_' || stored[i] == '%') pattern = true;
    out += stored[i];
  }
  return out;
}

}  // namespace

std::string AccountLiteral(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    // Doubling keeps the character inside the literal: O'x becomes 'O''x'.
    if (c == '\'' || c == '\\') out += c;
    out += c;
  }
  return out + "'";
}

std::string GrantDatabase(std::string_view db) {
  std::string out = "`";
  for (char c : db) {
    // Two escapes meet here: the backslash is for the grant's pattern matching, the doubled
    // backtick for the identifier quoting. The name a_b`c comes out as `a\_b``c`.
    if (c == '_' || c == '%') out += '\\';
    if (c == '`') out += '`';
    out += c;
  }
  return out + "`";
}

std::string RandomPassword() {
  // Letters, digits and a few signs that need no quoting anywhere.
  static constexpr std::string_view kClasses[] = {"ABCDEFGHJKLMNPQRSTUVWXYZ", "abcdefghijkmnopqrstuvwxyz", "23456789",
                                                  "-_.+"};
  unsigned char raw[32];
  if (RAND_bytes(raw, sizeof raw) != 1) return {};
  std::string all;
  for (auto c : kClasses) all += c;
  std::string out;
  for (size_t i = 0; i < sizeof raw; ++i) {
    // The first four characters take one class each, in order, which guarantees every class; the
    // other 28 draw from all 61 characters.
    std::string_view from = i < 4 ? kClasses[i] : std::string_view(all);
    out += from[raw[i] % from.size()];
  }
  return out;
}

Result<ServerSignIn> ServerSignInOf(database::Executor& server) {
  auto me = server.QueryRow("SELECT USER(), CURRENT_USER()");
  if (!me) return Fail(me.error());
  if (!*me) return Fail("akun server tidak terbaca");
  const std::string client = (**me)[0].Text();
  const size_t at = client.rfind('@');
  return ServerSignIn{at == std::string::npos ? "%" : client.substr(at + 1), (**me)[1].Text()};
}

Result<std::string> AccountNextToServer(database::Executor& server, std::string_view user) {
  auto me = ServerSignInOf(server);
  if (!me) return Fail(me.error());
  return AccountLiteral(user) + "@" + AccountLiteral(me->host);
}

std::string AccountExcess(database::Executor& account, const AllowedGrants& allowed) {
  std::vector<std::string> found;
  auto add = [&](std::string what) {
    // One grant can yield a row per privilege, so a repeated finding is kept once, in the order
    // first met.
    if (std::find(found.begin(), found.end(), what) == found.end()) found.push_back(std::move(what));
  };
  // `optional`: a catalogue table older servers lack (MySQL 5.7 has no roles).
  auto read = [&](const char* sql, const std::function<void(const database::Row&)>& each, bool optional = false) {
    auto st = account.QueryEach(sql, [&](const database::Row& r) {
      each(r);
      return true;
    });
    // Only a missing optional table is passed over; any other failure becomes a finding, so an
    // unread catalogue can't look like an account without excess.
    if (!st && !(optional && st.error().ServerCode() == ER_UNKNOWN_TABLE))
      add("katalog hak tidak terbaca: " + st.error().Message());
  };
  read("SELECT PRIVILEGE_TYPE, IS_GRANTABLE FROM information_schema.USER_PRIVILEGES", [&](const database::Row& r) {
    // USAGE means no global privilege, yet its row can still carry the grant option, so the two
    // are tested apart.
    if (r[0].Text() != "USAGE") add("hak server " + r[0].Text());
    if (r[1].Text() == "YES") add("GRANT OPTION");
  });
  read("SELECT TABLE_SCHEMA, PRIVILEGE_TYPE, IS_GRANTABLE FROM information_schema.SCHEMA_PRIVILEGES",
       [&](const database::Row& r) {
         bool pattern = false;
         const std::string db = GrantedDatabase(r[0].Text(), pattern);
         const std::string type = r[1].Text();
         if (!allowed.schema(db, pattern, type)) add(type + " pada basis data " + r[0].Text());
         if (r[2].Text() == "YES") add("GRANT OPTION pada basis data " + db);
       });
  // A column privilege is judged as if it were on its whole table.
  read(
      "SELECT TABLE_SCHEMA, TABLE_NAME, PRIVILEGE_TYPE, IS_GRANTABLE FROM information_schema.TABLE_PRIVILEGES "
      "UNION ALL SELECT TABLE_SCHEMA, TABLE_NAME, PRIVILEGE_TYPE, IS_GRANTABLE FROM "
      "information_schema.COLUMN_PRIVILEGES",
      [&](const database::Row& r) {
        const std::string db = r[0].Text(), table = r[1].Text(), type = r[2].Text();
        if (!allowed.table(db, table, type)) add(type + " pada tabel " + db + "." + table);
        if (r[3].Text() == "YES") add("GRANT OPTION pada tabel " + db + "." + table);
      });
  read(
      "SELECT ROLE_NAME FROM information_schema.APPLICABLE_ROLES",
      [&](const database::Row& r) { add("role " + r[0].Text()); }, true);
  std::string out;
  for (const auto& f : found) out += (out.empty() ? "" : "; ") + f;
  return out;
}

}  // namespace tarvik::service
