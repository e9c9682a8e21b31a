/*
 * Joins the fixed statement lists in the order a patch run sends them. The functions pass views
 * into lists that are built once and never changed, so no statement text is copied until
 * MasterStatements builds its own strings. OboxStatements is also part of
 * ModuleTemplateStatements, which MasterStatements appends last.
 */
#include "internal/service/patch/statements.h"

#include "pkg/text/text.h"

namespace tarvik::service::patch {
namespace {

std::string_view TrimBlanks(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  // Both ends are inclusive, hence the + 1: for " a b " b is 1 and e is 3, which keeps three
  // characters.
  return s.substr(b, e - b + 1);
}

void Append(std::vector<std::string_view>& out, const std::vector<std::string_view>& list) {
  out.insert(out.end(), list.begin(), list.end());
}

}  // namespace

std::vector<std::string_view> OboxStatements() {
  std::vector<std::string_view> out;
  Append(out, OboxCreditFormStatements());
  Append(out, EntryBookStatements());
  Append(out, OboxFormStatements());
  Append(out, MappingStatements());
  return out;
}

std::vector<std::string_view> ModuleTemplateStatements() {
  std::vector<std::string_view> out;
  Append(out, LtbprStatements());
  // The OBOX statements run again in full, so a missing entry book or mapping row
  // comes back on every run whatever the checks before gave.
  Append(out, OboxStatements());
  Append(out, ScvStatements());
  return out;
}

std::vector<std::string> MasterStatements(std::string_view main_db, bool has_entry_buku, bool has_mapping) {
  std::vector<std::string_view> all;
  Append(all, BaseStatements());
  if (!has_entry_buku) Append(all, EntryBookStatements());
  Append(all, OboxFormStatements());
  if (!has_mapping) Append(all, MappingStatements());
  Append(all, ModuleTemplateStatements());

  std::vector<std::string> out;
  out.reserve(all.size());
  for (std::string_view s : all) {
    const std::string stmt = text::ReplaceAll(std::string(s), kTargetDB, main_db);
    // trimmed points into stmt, which ends with this pass of the loop; emplace_back copies the
    // text out before that.
    std::string_view trimmed = TrimBlanks(stmt);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

}  // namespace tarvik::service::patch
