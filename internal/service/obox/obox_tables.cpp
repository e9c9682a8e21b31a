/*
 * Decides which tables belong to OBOX, in which database each is found and which lifecycle runs
 * the module's reports. The table set is built once from Forms() plus the attachment table, and
 * the lifecycle and the membership test both rest on it. OpenOboxTable joins the pieces for a
 * request: it checks the names, resolves them to a table, reads the live columns and lays the file
 * layout over them.
 */
#include "internal/service/obox/obox_tables.h"

#include "internal/service/obox/obox_module.h"

#include <algorithm>
#include <cstdlib>

#include "internal/service/obox/form_registry.h"
#include "pkg/errors/format.h"
#include "pkg/osx/os.h"
#include "pkg/osx/zone.h"
#include "pkg/text/text.h"
#include "pkg/utils/calendar.h"

namespace tarvik::service::obox {

const std::vector<std::string>& ReportTableSet() {
  static const std::vector<std::string> set = [] {
    std::vector<std::string> out;
    for (const auto& f : Forms())
      if (!f.table.empty()) out.push_back(f.table);
    out.push_back(kAttachmentTable);
    return out;
  }();
  return set;
}

const report::Lifecycle& OboxLifecycle() {
  // One instance for the whole program: RegisterModule hands out its address, so it must outlive
  // every call. The pattern is the shape of a report prefix, such as "20240305_0".
  static const report::Lifecycle lc(report::ModuleSpec{kKodeObox, ReportTableSet(), R"([0-9]{8}_[0-3])", {}});
  return lc;
}

void RegisterModule(report::ModuleRegistry& modules) {
  report::ModuleEntry entry{{&OboxLifecycle()}, {}};
  for (const auto& f : Forms()) {
    // Several forms may name the same backup group; it is added once, at the first form that names
    // it.
    const bool known = std::any_of(entry.backup_groups.begin(), entry.backup_groups.end(),
                                   [&](const report::BackupGroup& g) { return g.name == f.backup_group; });
    if (!f.backup_group.empty() && !known)
      entry.backup_groups.push_back({f.backup_group, BackupTables(f.backup_group)});
  }
  modules.Add(std::move(entry));
}

bool IsLayoutCode(std::string_view code) { return TextLayouts().Find(code) != nullptr; }

bool IsOboxTable(std::string_view table) {
  const auto& set = ReportTableSet();
  return std::find(set.begin(), set.end(), table) != set.end() || table == kMappingTable || table == kEntryBookTable;
}

std::string MapFormCodeToTable(std::string_view code) {
  std::string c = text::ToLower(code);
  // These two codes are settled before the registry is asked. An unknown code gives "", as does a
  // form without a table.
  if (c == "entry-buku") return kEntryBookTable;
  if (c == "uns") return kAttachmentTable;
  const FormSpec* f = FindForm(c);
  return f ? f->table : "";
}

bool ValidDate(int y, int m, int d) {
  // The month is checked before DaysInMonth is asked about it; 29 February 2023 then fails, as 29
  // exceeds 28.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  return d <= utils::DaysInMonth(y, m);
}

// A period names the report's day (a monthly one its last); one that names
// none reads as today.
PeriodeDate ParsePeriodeDate(std::string_view periode) {
  // Separators are dropped, so "2024-03-05" and "20240305" name the same day.
  std::string digits;
  for (char c : periode)
    if (c >= '0' && c <= '9') digits.push_back(c);
  auto p = report::Period::Day(digits);
  if (!p) p = report::Period::Day(osx::FormatJakartaNow("%Y%m%d"));
  return DayOf(*p);
}

PeriodeDate DayOf(const report::Period& period) {
  return {period.year, period.month, period.day, period.ymd, period.iso};
}

report::TableRef ResolveTableName(const report::DbContext& ctx, std::string_view selector, std::string_view prefix,
                                  std::string_view table) {
  // A prefix outranks the selector: "20240305_0" puts the table in the pelaporan database under
  // the name "20240305_0_" plus the table. Without one, only the selector "pelaporan", in any
  // case, leaves the main database.
  if (!prefix.empty()) return {ctx.pelaporan_name, std::string(prefix) + "_" + std::string(table)};
  if (text::ToLower(selector) == "pelaporan") return {ctx.pelaporan_name, std::string(table)};
  return {ctx.main_name, std::string(table)};
}

Status CheckPrefix(database::Executor& db, std::string_view prefix) {
  return OboxLifecycle().CheckRequestPrefix(db, prefix);
}

Result<OboxTable> OpenOboxTable(database::Executor& db, const report::DbContext& ctx, std::string_view selector,
                                std::string_view prefix, std::string_view table) {
  // The table and any prefix are checked before they form a table name, so a refused request never
  // reaches the column read.
  if (!IsOboxTable(table)) return Fail(fmt::Sprintf("tabel %s bukan tabel OBOX", table), ErrorKind::Invalid);
  if (!prefix.empty())
    if (auto st = CheckPrefix(db, prefix); !st) return std::unexpected(st.error());
  OboxTable out{ResolveTableName(ctx, selector, prefix, table), {}};
  auto live = report::LiveColumns(db, out.ref);
  if (!live) return std::unexpected(live.error());
  out.live = std::move(*live);
  report::ApplyFileLayout(out.live, OboxFileLayout(table));
  return out;
}

report::FileLayout OboxFileLayout(std::string_view table) {
  for (const auto& [code, def] : TextLayouts())
    if (text::EqualFold(def.Table, table)) return {"OBOX", &def};
  // A table without a text layout still gets the "OBOX" label, with a null definition.
  return {"OBOX", nullptr};
}

}  // namespace tarvik::service::obox
