/*
 * Moves one database to another character set and collation by changing its default and then
 * converting its tables one by one; the named variant is this routine with fixed arguments.
 */
#include "tools/demobank/shape_collation.h"

#include "pkg/database/schema_defaults.h"
#include "pkg/errors/format.h"

namespace tarvik::demobank {
Status ConvertCoreCollation(database::Executor& db, const std::string& schema, const std::string& charset,
                            const std::string& collation) {
  // Both names go into the SQL as bare words, which a placeholder cannot supply, so they are
  // checked before any statement is built.
  if (!database::IsCharsetName(charset) || !database::IsCharsetName(collation))
    return Fail(fmt::Errorf("demobank: collation %s %s tidak valid", charset, collation));
  auto tables = db.Query(
      "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_TYPE = 'BASE TABLE' "
      "ORDER BY TABLE_NAME",
      schema);
  if (!tables) return Fail(fmt::Errorf("demobank: tabel %s: %w", schema, tables.error()));
  const std::string qschema = database::Quote(schema);
  const std::string to = " CHARACTER SET " + charset + " COLLATE " + collation;
  // The default reaches only tables created later, so the existing ones need the loop below. A
  // failure there leaves the tables before it converted.
  if (auto r = db.Exec("ALTER DATABASE " + qschema + to); !r)
    return Fail(fmt::Errorf("demobank: %s %s: %w", schema, collation, r.error()));
  for (const auto& row : *tables) {
    std::string name = row[0].Text();
    auto r = db.Exec("ALTER TABLE " + qschema + "." + database::Quote(name) + " CONVERT TO" + to);
    if (!r) return Fail(fmt::Errorf("demobank: %s.%s %s: %w", schema, name, collation, r.error()));
  }
  return {};
}

Status ConvertCoreToUnicodeCollation(database::Executor& db, const std::string& main_name) {
  return ConvertCoreCollation(db, main_name, "utf8mb4", "utf8mb4_unicode_ci");
}

}  // namespace tarvik::demobank
