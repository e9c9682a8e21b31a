#include "internal/service/obox/obox_tables.h"

#include <algorithm>
#include <cstdlib>

#include "pkg/errors/format.h"
#include "pkg/osx/os.h"
#include "pkg/text/text.h"
#include "pkg/utils/calendar.h"

namespace tarvik::service::obox {

const std::vector<std::string>& ReportTableSet() {
  static const std::vector<std::string> set = {"obx_cr_006", "obx_cr_007", "obx_cr_008", "obx_cr_009",
                                               "obx_lq_003", "obx_lq_004", "obx_lq_005", "obx_lq_006",
                                               "obx_op_001", "obx_op_002", "obx_op_003", "obx_unstructured"};
  return set;
}

const report::Lifecycle& OboxLifecycle() {
  static const report::Lifecycle lc(report::ModuleSpec{kKodeObox, ReportTableSet(), R"([0-9]{8}_[0-3])", {}});
  return lc;
}

const std::vector<OboxForm>& Forms() {
  static const std::vector<OboxForm> forms = {
      {"obx_cr_006", "CR006-A"}, {"obx_cr_007", "CR007-A"}, {"obx_cr_008", "CR008-A"}, {"obx_cr_009", "CR009-A"},
      {"obx_lq_003", "LQ003-A"}, {"obx_lq_004", "LQ004-A"}, {"obx_lq_005", "LQ005-A"}, {"obx_lq_006", "LQ006-A"},
      {"obx_op_001", "OP001-A"}, {"obx_op_002", "OP002-A"}, {"obx_op_003", "OP003-A"},
  };
  return forms;
}

bool IsLayoutCode(std::string_view code) {
  const auto& f = Forms();
  return std::any_of(f.begin(), f.end(), [&](const OboxForm& x) { return x.layout == code; });
}

bool IsOboxTable(std::string_view table) {
  const auto& set = ReportTableSet();
  return std::find(set.begin(), set.end(), table) != set.end() || table == "obx_mapping" ||
         table == "obx_entry_buku";
}

std::string MapFormCodeToTable(std::string_view code) {
  std::string c = text::ToLower(code);
  if (c == "entry-buku") return "obx_entry_buku";
  if (c == "uns") return "obx_unstructured";
  // cr006 -> obx_cr_006
  if (c.size() == 5 && text::AllDigits(c.substr(2))) {
    std::string t = "obx_" + c.substr(0, 2) + "_" + c.substr(2);
    const auto& f = Forms();
    if (std::any_of(f.begin(), f.end(), [&](const OboxForm& x) { return x.table == t; })) return t;
  }
  return "";
}

bool ValidDate(int y, int m, int d) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  return d <= utils::DaysInMonth(y, m);
}

namespace {

int LastDay(int y, int m) {
  for (int d = 31; d >= 28; --d)
    if (ValidDate(y, m, d)) return d;
  return 28;
}

PeriodeDate Make(int y, int m, int d) {
  return {y, m, d, fmt::Sprintf("%04d%02d%02d", y, m, d), fmt::Sprintf("%04d-%02d-%02d", y, m, d)};
}

}  // namespace

PeriodeDate ParsePeriodeDate(std::string_view periode) {
  std::string digits;
  for (char c : periode)
    if (c >= '0' && c <= '9') digits.push_back(c);
  auto num = [&](size_t pos, size_t n) { return std::atoi(digits.substr(pos, n).c_str()); };
  if (digits.size() == 8) {
    int y = num(0, 4), m = num(4, 2), d = num(6, 2);
    if (ValidDate(y, m, d)) return Make(y, m, d);
  } else if (digits.size() == 6) {
    int y = num(0, 4), m = num(4, 2);
    if (ValidDate(y, m, 1)) return Make(y, m, LastDay(y, m));
  }
  std::string today = osx::FormatLocalNow("%Y%m%d");
  return Make(std::atoi(today.substr(0, 4).c_str()), std::atoi(today.substr(4, 2).c_str()),
              std::atoi(today.substr(6, 2).c_str()));
}

report::TableRef ResolveTableName(const report::DbContext& ctx, std::string_view selector, std::string_view prefix,
                                  std::string_view table) {
  if (!prefix.empty()) return {ctx.pelaporan_name, std::string(prefix) + "_" + std::string(table)};
  if (text::ToLower(selector) == "pelaporan") return {ctx.pelaporan_name, std::string(table)};
  return {ctx.main_name, std::string(table)};
}

Status CheckPrefix(database::Executor& db, std::string_view prefix) {
  auto st = OboxLifecycle().CheckPrefix(db, prefix);
  if (!st && st.error().Is(ErrorKind::NotFound))
    return Fail(st.error().Message(), ErrorKind::Invalid);
  return st;
}

Result<OboxTable> OpenOboxTable(database::Executor& db, const report::DbContext& ctx, std::string_view selector,
                                std::string_view prefix, std::string_view table) {
  if (!IsOboxTable(table)) return Fail(fmt::Sprintf("tabel %s bukan tabel OBOX", table), ErrorKind::Invalid);
  if (!prefix.empty())
    if (auto st = CheckPrefix(db, prefix); !st) return std::unexpected(st.error());
  OboxTable out{ResolveTableName(ctx, selector, prefix, table), {}};
  auto live = report::LiveColumns(db, out.ref);
  if (!live) return std::unexpected(live.error());
  out.live = std::move(*live);
  return out;
}

}  // namespace tarvik::service::obox
