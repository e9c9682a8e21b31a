#include "tools/demobank/shapes.h"

#include <vector>

#include "pkg/errors/format.h"

namespace tarvik::demobank {

Status ConvertCoreToLatin1(database::Executor& db, const std::string& schema) {
  auto tables = db.Query(
      "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_TYPE = 'BASE TABLE' "
      "ORDER BY TABLE_NAME",
      schema);
  if (!tables) return Fail(fmt::Errorf("demobank: tabel %s: %w", schema, tables.error()));
  const std::string qschema = database::Quote(schema);
  // latin1_swedish_ci: the default of the legacy servers these banks run.
  if (auto r = db.Exec("ALTER DATABASE " + qschema + " CHARACTER SET latin1 COLLATE latin1_swedish_ci"); !r)
    return Fail(fmt::Errorf("demobank: %s latin1: %w", schema, r.error()));
  for (const auto& row : *tables) {
    std::string name = row[0].Text();
    auto r = db.Exec("ALTER TABLE " + qschema + "." + database::Quote(name) +
                     " CONVERT TO CHARACTER SET latin1 COLLATE latin1_swedish_ci");
    if (!r) return Fail(fmt::Errorf("demobank: %s.%s latin1: %w", schema, name, r.error()));
  }
  return {};
}

}  // namespace tarvik::demobank
