/*
 * Supplies the database names and the quoted table names that access statements are built from.
 * Identifiers cannot be bound as parameters, so ReadDatabaseNames checks both names before
 * TableIn's result is joined into SQL.
 */
#include "internal/repository/mysql/access_names.h"

#include "config/manager.h"
#include "pkg/database/database.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::repository {

Result<DatabaseNames> ReadDatabaseNames(const config::Manager& cfg) {
  auto c = cfg.GetConfig();
  DatabaseNames n{text::Trim(c->database_main.name), text::Trim(c->database_sys.name)};
  // Checked after trimming, so surrounding blanks in the configuration do no harm.
  if (!config::IsValidDatabaseName(n.main)) return Fail(fmt::Sprintf("nama database utama tidak valid: %q", n.main));
  if (!config::IsValidDatabaseName(n.sys)) return Fail(fmt::Sprintf("nama database sistem tidak valid: %q", n.sys));
  return n;
}

std::string TableIn(std::string_view db, std::string_view table) {
  if (db.empty()) return database::Quote(table);
  return database::Qualified(db, table);
}

}  // namespace tarvik::repository
