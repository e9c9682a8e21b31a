/*
 * Edits parameters in a table whose value column differs between installations. Reading and
 * upserting therefore first build the table name, then ask ReadInstallationColumn for the column,
 * and only then put together their SQL; a delete needs just the key. Both reads alias that column
 * to KEYVALUE and pass their rows through ParameterItem.
 */
#include "internal/repository/mysql/parameter_repository.h"

#include "internal/repository/mysql/sys_mysysid.h"
#include "pkg/database/pool.h"
#include "pkg/errors/format.h"

namespace tarvik::repository {
namespace {

// The message differs from the one SysHandle gives, so replacing this helper with that function
// would change the text callers receive.
Result<database::Handle> Sys(const std::shared_ptr<database::DBPool>& pool) {
  auto h = pool ? pool->GetSys() : nullptr;
  if (!h) return Fail("database sistem belum terhubung");
  return h;
}

// Reads by position: key, value, description. Both SELECT lists must keep that order. Only the key
// must be filled; a NULL value or description becomes an absent text.
Result<domain::SettingParameterItem> ParameterItem(const database::Row& r) {
  if (r[0].IsNull()) return Fail("KEYNAME bernilai NULL");
  return domain::SettingParameterItem{r[0].Text(), r[1].OptionalText(), r[2].OptionalText()};
}

}  // namespace

ParameterRepository::ParameterRepository(std::shared_ptr<database::DBPool> pool) : pool_(std::move(pool)) {}

Result<std::vector<domain::SettingParameterItem>> ParameterRepository::ListParameters(
    const std::string& sys_db, const std::vector<std::string>& prefixes) {
  auto db = Sys(pool_);
  if (!db) return Fail(db.error());
  std::string table = SysIdTable(sys_db);
  std::string column = ReadInstallationColumn(**db, table);
  std::string where;
  std::vector<database::Param> args;
  for (const auto& p : prefixes) {
    where += where.empty() ? "" : " OR ";
    where += "LEFT(KEYNAME, CHAR_LENGTH(?)) = ?";
    // Bound twice, once for the length and once for the comparison. For the prefix "AB" the key
    // "ABC" matches, as its first 2 characters equal "AB". Unlike LIKE, this gives "_" and "%" in
    // a prefix no special meaning.
    args.emplace_back(p);
    args.emplace_back(p);
  }
  // Without prefixes the clause stays empty and the whole table is listed.
  if (!where.empty()) where = "WHERE (" + where + ") ";
  std::vector<domain::SettingParameterItem> out;
  // The row callback can only answer whether to go on, so a row's own error is carried out through
  // this variable and checked after the query; without that check a list cut short would pass as
  // complete.
  Status item_err;
  auto st = (*db)->QueryEachV("SELECT KEYNAME, " + database::Quote(column) + " AS KEYVALUE, KETERANGAN FROM " + table +
                                  " " + where + "ORDER BY KEYNAME DESC",
                              args, [&](const database::Row& r) {
                                auto it = ParameterItem(r);
                                if (!it) {
                                  item_err = Fail(it.error());
                                  return false;
                                }
                                out.push_back(std::move(*it));
                                return true;
                              });
  if (!st) return Fail(st.error());
  if (!item_err) return Fail(item_err.error());
  return out;
}

Result<std::optional<domain::SettingParameterItem>> ParameterRepository::GetParameter(const std::string& sys_db,
                                                                                      const std::string& key) {
  auto db = Sys(pool_);
  if (!db) return Fail(db.error());
  std::string table = SysIdTable(sys_db);
  std::string column = ReadInstallationColumn(**db, table);
  auto row = (*db)->QueryRow("SELECT KEYNAME, " + database::Quote(column) + " AS KEYVALUE, KETERANGAN FROM " + table +
                                 " WHERE KEYNAME = ? LIMIT 1",
                             key);
  if (!row) return Fail(row.error());
  if (!*row) return std::optional<domain::SettingParameterItem>();
  auto it = ParameterItem(**row);
  if (!it) return Fail(it.error());
  return std::optional<domain::SettingParameterItem>(std::move(*it));
}

Result<std::string> ParameterRepository::UpsertParameter(const std::string& sys_db, const std::string& old_key,
                                                         const std::string& new_key,
                                                         const std::optional<std::string>& value,
                                                         const std::string& keterangan) {
  auto db = Sys(pool_);
  if (!db) return Fail(db.error());
  std::string table = SysIdTable(sys_db);
  std::string column = database::Quote(ReadInstallationColumn(**db, table));
  // The count decides between insert and update. The number of changed rows could not, because the
  // server reports 0 for a row that already holds the same values.
  auto count = (*db)->QueryRow("SELECT COUNT(*) FROM " + table + " WHERE KEYNAME = ?", old_key);
  if (!count) return Fail(count.error());
  database::Param v = value ? database::Param(*value) : database::Param(nullptr);
  if (!*count || (**count)[0].AsInt() == 0) {
    // The new row gets new_key; old_key served only for the search and is not stored.
    auto r = (*db)->Exec("INSERT INTO " + table + " (KEYNAME, " + column + ", KETERANGAN) VALUES (?, ?, ?)", new_key, v,
                         keterangan);
    if (!r) return Fail(r.error());
    return std::string("insert");
  }
  // old_key is bound last, for the WHERE clause. With equal keys the row keeps its name and only
  // the value and description change.
  auto r = (*db)->Exec("UPDATE " + table + " SET KEYNAME = ?, " + column + " = ?, KETERANGAN = ? WHERE KEYNAME = ?",
                       new_key, v, keterangan, old_key);
  if (!r) return Fail(r.error());
  return std::string("update");
}

Result<int64_t> ParameterRepository::DeleteParameter(const std::string& sys_db, const std::string& key) {
  auto db = Sys(pool_);
  if (!db) return Fail(db.error());
  // The whole row goes, so the values in its other columns are deleted along with the
  // installation's own.
  auto r = (*db)->Exec("DELETE FROM " + SysIdTable(sys_db) + " WHERE KEYNAME = ?", key);
  if (!r) return Fail(r.error());
  return static_cast<int64_t>(r->affected);
}

}  // namespace tarvik::repository
