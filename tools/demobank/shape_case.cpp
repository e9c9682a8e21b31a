/*
 * Renames the tables of the main database and its _re and _ckpn companions to names with capitals,
 * leaving out those that match the program's own pattern. Each schema's list is read in full
 * before its first rename.
 */
#include <cctype>

#include "pkg/errors/format.h"
#include "tools/demobank/shapes.h"
#include "pkg/text/text.h"

namespace tarvik::demobank {

namespace {

// A one-word table takes a capital (`Nasabah`), a longer name every capital (`APP_KODE_KANTOR`).
std::string OtherCase(const std::string& name) {
  std::string out = name;
  // kredit becomes Kredit and kredit_240131 becomes KREDIT_240131; an empty name stays empty.
  if (name.find('_') == std::string::npos) {
    if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
  }
  return text::ToUpper(out);
}

}  // namespace

Status RenameCoreTablesToOtherCase(database::Executor& main, const std::string& main_name) {
  for (const std::string& schema : {main_name, main_name + "_re", main_name + "_ckpn"}) {
    auto tables = main.Query(
        "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA IN (?, NULL) AND "
        "TABLE_TYPE = 'BASE TABLE' AND LOWER(TABLE_NAME) NOT REGEXP ? ORDER BY TABLE_NAME",
        schema, ProgramTablesPattern());
    if (!tables) return Fail(fmt::Errorf("demobank: tabel %s: %w", schema, tables.error()));
    for (const auto& row : *tables) {
      const std::string name = row[0].Text(), renamed = OtherCase(name);
      // A name already in the target form is left alone, so a run that stopped halfway can be
      // repeated.
      if (renamed == name) continue;
      if (auto r = main.Exec("RENAME TABLE " + database::Quote(schema) + "." + database::Quote(name) + " TO " +
                             database::Quote(schema) + "." + database::Quote(renamed));
          !r)
        return Fail(fmt::Errorf("demobank: %s.%s: %w", schema, name, r.error()));
    }
  }
  return {};
}

}  // namespace tarvik::demobank
