/*
 * Answers the sign-in and access questions: whose credential was given, which role is stored,
 * whether an administrator exists and which menus a role may open. The query methods start alike,
 * taking the main handle and then the checked database names, because the SQL text cannot be built
 * without them. Database names are joined into the text, while user names and role ids are bound
 * as parameters. Statements that need the role column first ask HasRoleColumn whether the table
 * has it.
 */
#include "internal/repository/mysql/auth_repo.h"

#include "config/manager.h"
#include "internal/repository/mysql/access_names.h"
#include "internal/repository/mysql/office_names.h"
#include "pkg/database/column_probe.h"
#include "pkg/database/pool.h"
#include "pkg/errors/format.h"

namespace tarvik::repository {

AuthRepository::AuthRepository(std::shared_ptr<database::DBPool> pool, std::shared_ptr<config::Manager> cfg)
    : pool_(std::move(pool)), cfg_(std::move(cfg)) {}

bool CredentialMatches(std::string_view stored, std::string_view given) {
  // Only A to Z are folded: 'A' (65) becomes 'a' (97), and other bytes stay as they are.
  auto fold = [](unsigned char c) -> unsigned char { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
  size_t n = std::max(stored.size(), given.size());
  // Different lengths count as a mismatch from the start. Without this, a text and the same text
  // followed by a NUL byte would compare equal, since missing positions read as 0 below.
  unsigned diff = stored.size() == given.size() ? 0u : 1u;
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = i < stored.size() ? fold(stored[i]) : 0;
    unsigned char b = i < given.size() ? fold(given[i]) : 0;
    // Differences are gathered with OR, so a later equal byte cannot undo an earlier mismatch.
    // "Ab" and "aB" fold to the same bytes and leave diff at 0.
    diff |= static_cast<unsigned>(a ^ b);
  }
  return diff == 0;
}

namespace {

// The role column is added by the system patch while the server runs, and an
// unpatched table has none: asked at every sign-in, never kept.
bool HasRoleColumn(database::Executor& db, const std::string& sys) {
  // A failed probe counts as no column.
  auto has = database::ColumnExistsNow(db, sys, "sys_daftar_user", "role_ovra_id");
  return has && *has;
}

}  // namespace

Result<std::optional<domain::UserResponse>> AuthRepository::Authenticate(const std::string& user_name,
                                                                         const std::string& password) {
  // A null pool and a pool without a main connection end in the same message.
  auto db = pool_ ? pool_->GetMain() : nullptr;
  if (!db) return Fail(kMsgMainUnavailable);
  auto names = ReadDatabaseNames(*cfg_);
  if (!names) return Fail(names.error());

  // Naming a column the table lacks would fail the whole query, so the literal 0 takes its place.
  // The alias role_id is the same either way, which lets the row be read by one name.
  std::string role_expr = HasRoleColumn(*db, names->sys) ? "COALESCE(u.role_ovra_id, 0)" : "0";

  // The credential is compared here rather than in SQL, so that the comparison
  // takes the same time however much of it matches.
  std::string sql = "SELECT u.user_id, u.user_name, u.nama_lengkap, u.unit_kerja, " + role_expr +
                    " AS role_id, u.user_web_password FROM " + TableIn(names->sys, "sys_daftar_user") +
                    " u WHERE u.user_name = ?";
  auto rows = db->Query(sql, user_name);
  if (!rows) return Fail(rows.error());

  std::optional<domain::UserResponse> found;
  for (const auto& row : *rows) {
    // The NULL test comes first, so a user without a stored web credential matches no password,
    // not even an empty one.
    bool match = !row["user_web_password"].IsNull() && CredentialMatches(row["user_web_password"].Text(), password);
    // The first matching row wins. The comparison above still runs for the rows after it.
    if (!match || found) continue;
    domain::UserResponse u;
    const auto& id = row["user_id"];
    // The id keeps the kind the column returned: signed, unsigned or text. An unsigned one is
    // parsed from its text because a value above 9223372036854775807 does not fit a signed 64-bit
    // integer.
    if (id.type() == database::Value::Type::Int)
      u.user_id = id.AsInt();
    else if (id.type() == database::Value::Type::Uint)
      u.user_id = std::stoull(id.Text());
    else
      u.user_id = id.Text();
    u.username = row["user_name"].Text();
    u.nama_lengkap = row["nama_lengkap"].Text();
    u.unit_kerja = row["unit_kerja"].Text();
    int64_t role = row["role_id"].AsInt();
    u.role_id = role > 0 ? role : 0;
    found = std::move(u);
  }
  // The office is read apart from the user, by value: a core office table in
  // another collation, or none at all, leaves the user signing in without it.
  if (found) {
    // Offices are looked up by the user's unit_kerja; when there is no entry for it, both office
    // fields keep their defaults.
    auto offices = ReadOfficeNames(*db, names->main, {found->unit_kerja});
    if (auto it = offices.find(found->unit_kerja); it != offices.end()) {
      found->nama_kantor = it->second.nama_kantor;
      found->alamat_kantor = it->second.alamat_kantor;
    }
  }
  return found;
}

Result<std::optional<int64_t>> AuthRepository::StoredRole(const std::string& user_name) {
  auto db = pool_ ? pool_->GetMain() : nullptr;
  if (!db) return Fail(kMsgMainUnavailable);
  auto names = ReadDatabaseNames(*cfg_);
  if (!names) return Fail(names.error());
  std::string role_expr = HasRoleColumn(*db, names->sys) ? "COALESCE(role_ovra_id, 0)" : "0";
  auto row = db->QueryRow(
      "SELECT " + role_expr + " FROM " + TableIn(names->sys, "sys_daftar_user") + " WHERE user_name = ? LIMIT 1",
      user_name);
  if (!row) return Fail(row.error());
  // No row gives an empty optional inside a successful result, which callers can tell from a user
  // whose role is 0 and from a failed query.
  if (!*row) return std::optional<int64_t>{};
  int64_t role = (**row)[0].AsInt();
  return std::optional<int64_t>(role > 0 ? role : 0);
}

Result<bool> AuthRepository::HasAdministrator() {
  auto db = pool_ ? pool_->GetMain() : nullptr;
  if (!db) return Fail(kMsgMainUnavailable);
  auto names = ReadDatabaseNames(*cfg_);
  if (!names) return Fail(names.error());
  // The query below filters on role_ovra_id, so without this test a table lacking the column would
  // give an error instead of false.
  if (!HasRoleColumn(*db, names->sys)) return false;
  auto row =
      db->QueryRow("SELECT 1 FROM " + TableIn(names->sys, "sys_daftar_user") + " WHERE role_ovra_id = 1 LIMIT 1");
  if (!row) return Fail(row.error());
  // Only the presence of a row matters; the selected 1 is not read.
  return row->has_value();
}

Result<std::vector<std::string>> AuthRepository::GetMyMenus(int64_t role_id) {
  auto db = pool_ ? pool_->GetMain() : nullptr;
  if (!db) return Fail(kMsgMainUnavailable);
  auto names = ReadDatabaseNames(*cfg_);
  if (!names) return Fail(names.error());
  std::string menu = TableIn(names->sys, "sys_ovra_menu");
  Result<database::Rows> rows;
  // Role 1 skips the link table, so an active menu is listed for it without a row in
  // sys_ovra_role_menu.
  if (role_id == 1) {
    rows = db->Query("SELECT menu_id FROM " + menu + " WHERE aktif = 1");
  } else {
    rows = db->Query("SELECT rm.menu_id FROM " + TableIn(names->sys, "sys_ovra_role_menu") + " rm JOIN " + menu +
                         " m ON rm.menu_id = m.menu_id WHERE rm.role_id = ? AND rm.can_view = 1 AND m.aktif = 1",
                     role_id);
  }
  if (!rows) return Fail(rows.error());
  std::vector<std::string> ids;
  for (const auto& row : *rows) {
    const std::string& id = row[0].Text();
    if (!id.empty()) ids.push_back(id);
  }
  return ids;
}

Result<std::vector<std::string>> AuthRepository::MenuPaths(int64_t role_id) {
  auto db = pool_ ? pool_->GetMain() : nullptr;
  if (!db) return Fail(kMsgMainUnavailable);
  auto names = ReadDatabaseNames(*cfg_);
  if (!names) return Fail(names.error());
  // Role 1 has no branch of its own here: its paths come from its link rows, as for other roles.
  auto rows = db->Query("SELECT m.path FROM " + TableIn(names->sys, "sys_ovra_role_menu") + " rm JOIN " +
                            TableIn(names->sys, "sys_ovra_menu") +
                            " m ON rm.menu_id = m.menu_id WHERE rm.role_id = ? AND rm.can_view = 1 AND m.aktif = 1",
                        role_id);
  if (!rows) return Fail(rows.error());
  std::vector<std::string> paths;
  for (const auto& row : *rows) {
    if (!row[0].IsNull() && !row[0].Text().empty()) paths.push_back(row[0].Text());
  }
  return paths;
}

}  // namespace tarvik::repository
