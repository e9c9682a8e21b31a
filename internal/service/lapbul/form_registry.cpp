/*
 * Holds the fixed registry of report forms and answers lookups on it by key, table name and job
 * code. BuildForms fills it on the first call of Forms(), and the lookups scan that shared vector,
 * whose order ReportTableSet keeps. RunCodes and FormDependencies feed OutputRule, which
 * FormOutputRule narrows to one form. A table is tied to its job code only by label text:
 * FormLabel and JobLabel have to spell a form's name identically, or the form finds no code.
 */
#include "internal/service/lapbul/form_registry.h"

#include <algorithm>

#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/lapbul/ledger_workers.h"
#include "pkg/text/text.h"

namespace tarvik::service::lapbul {
namespace {

std::vector<FormEntry> BuildForms() {
  std::vector<FormEntry> f;
  auto add = [&](std::string key, std::string table, std::string number) {
    f.push_back(FormEntry{std::move(key), std::move(table), std::move(number)});
  };
  add("form00", "lbi_2018_00", "0000");
  // Marks form00, the entry just added, so this has to stay directly after its add.
  f.back().single = true;
  // Keys carry the plain index while numbers are padded to four digits: i = 7 gives form007,
  // lbi_2018_00_7 and 0007, and i = 12 in the next loop gives form0012, lbi_2018_00_12 and 0012.
  for (int i = 1; i <= 9; ++i)
    add("form00" + std::to_string(i), "lbi_2018_00_" + std::to_string(i), "000" + std::to_string(i));
  for (int i = 10; i <= 21; ++i)
    add("form00" + std::to_string(i), "lbi_2018_00_" + std::to_string(i), "00" + std::to_string(i));
  for (auto& e : f) {
    if (e.table == "lbi_2018_00_13") e.attachment = true;
    if (e.table == "lbi_2018_00_14") e.in_set = false;
    if (e.table == "lbi_2018_00_19" || e.table == "lbi_2018_00_20" || e.table == "lbi_2018_00_21") {
      e.attachment = true;
      e.delete_first = true;
    }
  }
  const std::pair<const char*, const char*> rest[] = {
      {"01", "0100"},   {"01_1", "0101"}, {"02", "0200"},   {"03", "0300"}, {"04", "0400"}, {"05", "0500"},
      {"06", "0600"},   {"06_1", "0601"}, {"06_2", "0602"}, {"07", "0700"}, {"08", "0800"}, {"09", "0900"},
      {"09_1", "0901"}, {"10", "1000"},   {"11", "1100"},   {"12", "1200"}, {"13", "1300"}, {"14", "1400"},
      {"14_1", "1401"}, {"15", "1500"},   {"16", "1600"},   {"17", "1700"}, {"18", "1800"}, {"19", "1900"},
  };
  for (const auto& [suffix, number] : rest)
    add(std::string("form") + number, std::string("lbi_2018_") + suffix, number);
  return f;
}

// Exact, case-sensitive search, so callers lower-case first where case may vary. The pointer
// refers into the static vector of Forms() and must not be freed; null means no such table.
const FormEntry* ByTable(std::string_view table) {
  for (const auto& e : Forms()) {
    if (e.table == table) return &e;
  }
  return nullptr;
}

}  // namespace

const std::vector<FormEntry>& Forms() {
  // C++ runs this initialization once even when several threads arrive together; the vector is
  // const afterwards, so references and pointers into it stay valid.
  static const std::vector<FormEntry> forms = BuildForms();
  return forms;
}

const std::vector<std::string>& ReportTableSet() {
  static const std::vector<std::string> set = [] {
    std::vector<std::string> s;
    for (const auto& e : Forms()) {
      if (e.in_set) s.push_back(e.table);
    }
    return s;
  }();
  return set;
}

std::pair<FormMeta, bool> GetFormMeta(std::string_view key) {
  std::string k = text::ToLower(key);
  // Keys are tried first because only this match carries the flags: Form0019 gives lbi_2018_00_19
  // with DeleteFirst set, while LBI_2018_00_19 gives the same table with both flags off.
  for (const auto& e : Forms()) {
    if (e.key == k) return {FormMeta{e.table, e.single, e.delete_first}, true};
  }
  if (ByTable(k)) return {FormMeta{k, false, false}, true};
  return {FormMeta{std::string(key), false, false}, false};
}

std::string ResolveTable(std::string_view key) { return GetFormMeta(key).first.TableName; }

bool IsFormTable(std::string_view table) { return ByTable(table) != nullptr; }

std::optional<std::string> FormNumber(std::string_view table) {
  if (const auto* e = ByTable(table)) return e->number;
  return std::nullopt;
}

bool IsAttachmentTable(std::string_view table) {
  const auto* e = ByTable(table);
  return e && e->attachment;
}

const std::vector<report::JobReads>& FormDependencies() {
  static const std::vector<report::JobReads> deps = [] {
    // A form may rightly be empty (a bank without interbank placements): only
    // the collateral form needs Form 06's rows, without them it has nothing to list.
    auto form = [](const char* code, const char* number, const char* suffix, bool needs_rows = false) {
      return report::SourceForm{code, std::string("Form ") + number, std::string("lbi_2018_") + suffix, needs_rows};
    };
    return std::vector<report::JobReads>{
        {{"061", "06_1"}, "Form 06.1", {form("06", "06", "06", true)}},
        {{"updatedata", "update-data"},
         "Update Data",
         {form("01", "01", "01"), form("011", "01.1", "01_1"), form("02", "02", "02"), form("05", "05", "05"),
          form("06", "06", "06"), form("061", "06.1", "06_1"), form("07", "07", "07"), form("08", "08", "08"),
          form("09", "09", "09"), form("10", "10", "10"), form("11", "11", "11"), form("12", "12", "12"),
          form("13", "13", "13"), form("14", "14", "14"), form("15", "15", "15"), form("17", "17", "17"),
          form("19", "19", "19")}},
    };
  }();
  return deps;
}

const std::vector<std::string>& RunCodes() {
  // updatedata has to stay last: OutputRule takes the last code as the update phase and those
  // before it as the forms, and FormOutputRule stops its search one short of the end.
  static const std::vector<std::string> codes = {
      "01", "011",  "02", "03", "04", "05", "06", "061",  "07",   "08",   "09",   "09_1", "10",   "11",   "12",
      "13", "14", "14_1", "15", "16", "17", "18", "19", "0007", "0008", "0015", "0016", "0017", "0018", "updatedata",
  };
  return codes;
}

const report::FinalRule& OutputRule() {
  static const report::FinalRule rule = [] {
    report::FinalRule r =
        report::RuleOfJobs(LapbulLifecycle().RunsModule(), {RunCodes().begin(), RunCodes().end() - 1},
                           RunCodes().back(), FormDependencies(), JobLabel);
    r.not_computed = NotComputedCodes();
    // Update Data writes Form 01's totals.
    r.update_writes = {"01"};
    return r;
  }();
  return rule;
}

// Goes from table to job code through the shared label: lbi_2018_14_1 has number 1401 and label
// Form 14.1, which JobLabel also returns for 14_1. A table outside the registry has an empty label
// and skips the loop; a form without a job, such as lbi_2018_06_2, matches nothing. Both hand
// OneFormRule an empty code.
report::FinalRule FormOutputRule(std::string_view table) {
  const std::string label = FormLabel(table);
  std::string code;
  for (size_t i = 0; !label.empty() && i + 1 < RunCodes().size(); ++i)
    if (JobLabel(RunCodes()[i]) == label) code = RunCodes()[i];
  return report::OneFormRule(OutputRule(), code);
}

std::string FormLabel(std::string_view table) {
  const auto* e = ByTable(table);
  if (!e) return "";
  // Relies on registry numbers having four characters: 0601 splits into 06 and 01 and becomes Form
  // 06.1, while 0007 becomes Form 00.07.
  const std::string major = e->number.substr(0, 2), minor = e->number.substr(2, 2);
  if (minor == "00") return "Form " + major;
  // Form 00's parts keep both digits ("00.07"); the others' one ("06.1").
  return "Form " + major + "." + (major == "00" ? minor : minor.substr(minor[0] == '0' ? 1 : 0));
}

std::string JobLabel(std::string_view code) {
  const std::string c = text::ToLower(text::Trim(code));
  if (c == "updatedata" || c == "update-data") return "Update Data";
  auto digits = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  };
  std::string number;
  if (c.size() == 2 && digits(c)) {
    number = c;
  } else if (c.size() == 3 && digits(c)) {  // 061
    number = c.substr(0, 2) + "." + c.substr(2);
  } else if (c.size() == 4 && digits(c) && c.starts_with("00")) {  // 0008
    // Has to be tested before the next branch, which 0008 would also fit because its third
    // character is 0; it would then come out as 00.8.
    number = "00." + c.substr(2);
  } else if (c.size() == 4 && digits(c) && c[2] == '0') {  // 1401
    number = c.substr(0, 2) + "." + c.substr(3);
  } else if (c.size() == 4 && c[2] == '_' && digits(c.substr(0, 2)) && digits(c.substr(3))) {  // 14_1
    number = c.substr(0, 2) + "." + c.substr(3);
  } else {
    return std::string(code);
  }
  return "Form " + number;
}

}  // namespace tarvik::service::lapbul
