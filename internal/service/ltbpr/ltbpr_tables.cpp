/*
 * Holds the module's fixed lists and the lookups built on them. The form list is the common
 * source: the name checks, the form id lookup, the output rule and the lifecycle engine all draw
 * on it, so a form added there reaches them together. The lists, the rule and the engine are
 * function-local statics, built on first use and then shared by reference.
 */
#include "internal/service/ltbpr/ltbpr_tables.h"
#include "internal/service/ltbpr/ltbpr_module.h"

#include <algorithm>

#include "pkg/tablemap/tablemap.h"
#include "pkg/text/text.h"
#include "pkg/utils/calendar.h"

namespace tarvik::service::ltbpr {

const std::vector<std::string>& LtbprTables() {
  static const std::vector<std::string> t = {
      "ltbpr_A0301", "ltbpr_A0304", "ltbpr_A0305",  "ltbpr_A0400", "ltbpr_A0502", "ltbpr_A0503",
      "ltbpr_A0504", "ltbpr_A0506", "ltbpr_A05072", "ltbpr_C0100", "ltbpr_D0000", "ltbpr_E0100",
      "ltbpr_E0201", "ltbpr_E0202", "ltbpr_E0203",  "ltbpr_E0204", "ltbpr_E0302", "ltbpr_E0303",
      "ltbpr_E0401", "ltbpr_E0402", "ltbpr_E0500",  "ltbpr_E0600", "ltbpr_E0701", "ltbpr_E0702",
      "ltbpr_E0800", "ltbpr_E0900", "ltbpr_E1000",  "ltbpr_E1100", "ltbpr_F0000",
  };
  return t;
}

const std::vector<std::string>& LtbprCodeTables() {
  static const std::vector<std::string> t = {
      "ltbpr_ref_jenis_produk",
      "ltbpr_ref_kategori",
      "ltbpr_ref_kategori_kegiatan_usaha",
      "ltbpr_ref_kategori_peserta",
      "ltbpr_ref_kategori_pihak_pelaksana",
      "ltbpr_ref_komite",
      "ltbpr_ref_komite_jabatan",
      "ltbpr_ref_lembaga",
      "ltbpr_ref_opini_akuntan",
      "ltbpr_ref_peringkat_komposit",
      "ltbpr_ref_sosial_politik",
  };
  return t;
}

// Decides in the text export whether a form is copied as a PDF or written as text. The names must
// also be in LtbprTables, whose loop asks this question: 29 forms less these 7 leave 22 text
// files.
bool IsAttachmentForm(std::string_view table) {
  static const std::vector<std::string_view> a = {"ltbpr_A0305", "ltbpr_A0400", "ltbpr_A0503", "ltbpr_A0504",
                                                  "ltbpr_C0100", "ltbpr_D0000", "ltbpr_F0000"};
  return std::find(a.begin(), a.end(), table) != a.end();
}

bool IsLtbprTable(std::string_view table) {
  const auto& t = LtbprTables();
  return std::find(t.begin(), t.end(), table) != t.end();
}

report::FileLayout LtbprFileLayout(std::string_view table) {
  // Scans the entries to ignore letter case; the layout returned points at the definition and does
  // not own it.
  for (const auto& [key, def] : tablemap::LtbprTableDefs())
    if (text::EqualFold(key, table)) return {"LTBPR", &def};
  return {"LTBPR", nullptr};
}

std::string FormTable(std::string_view form_id) {
  std::string id = text::ToLower(form_id);
  // At least one character must follow "form". "FormA0301" is lowered to "forma0301", and its
  // "a0301" then matches "ltbpr_A0301" without the six-character "ltbpr_".
  if (id.size() < 5 || id.compare(0, 4, "form") != 0) return "";
  for (const auto& t : LtbprTables())
    if (text::ToLower(t.substr(6)) == id.substr(4)) return t;
  return "";
}

std::string FormCode(std::string_view table) {
  std::string t(table);
  // A name without the prefix comes back unchanged.
  if (t.rfind("ltbpr_", 0) == 0) t.erase(0, 6);
  return t;
}

const report::FinalRule& OutputRule() {
  static const report::FinalRule rule = [] {
    report::FinalRule r;
    r.module = LtbprLifecycle().RunsModule();
    for (const auto& t : LtbprTables()) r.forms.push_back(FormCode(t));
    // Listing every form as not computed means that none waits for a run.
    r.not_computed = r.forms;
    return r;
  }();
  return rule;
}

const report::Lifecycle& LtbprLifecycle() {
  static const report::Lifecycle lc(report::ModuleSpec{kKodeLtbpr, LtbprTables(), R"([0-9]{6}_0)", {}});
  return lc;
}

void RegisterModule(report::ModuleRegistry& modules) {
  modules.Add({{&LtbprLifecycle()}, {report::FixedBackupGroup("ltbpr")}});
}

int DaysInMonth(int year, int month) {
  // Normalise the month into 1..12, moving the year.
  int m0 = month - 1;
  // Division truncates towards zero, so a negative m0 needs its own rounding: month 0 gives m0 =
  // -1 and (11 + 1) / 12 = 1 year back, and month 13 gives 12 / 12 = 1 year on.
  year += m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
  // The remainder can be negative, hence the added 12: -1 becomes 11, December.
  m0 = ((m0 % 12) + 12) % 12;
  return utils::DaysInMonth(year, m0 + 1);
}

}  // namespace tarvik::service::ltbpr
