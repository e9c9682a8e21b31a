#include "tools/demobank/obox.h"

#include "internal/service/patch/statements.h"
#include "pkg/text/text.h"

namespace tarvik::demobank {

Status CreateOboxTemplates(database::Executor& main) {
  namespace patch = service::patch;
  std::vector<std::string_view> list(patch::BaseStatements().end() - 8, patch::BaseStatements().end());
  for (const auto* part : {&patch::EntryBookStatements(), &patch::OboxFormStatements(), &patch::MappingStatements()})
    list.insert(list.end(), part->begin(), part->end());
  for (auto s : list) {
    std::string sql(text::Trim(s));
    // As the patch does: an OBOX table is never dropped.
    if (sql.empty() || text::ToUpper(sql.substr(0, 10)) == "DROP TABLE") continue;
    if (auto r = main.Exec(sql); !r) return std::unexpected(r.error());
  }
  return {};
}

}  // namespace tarvik::demobank
