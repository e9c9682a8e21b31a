// The forms of the monthly report: their keys, template tables, regulator numbers
// and save flags, and the report table set every report is made of. Fixed in the
// program; nothing changes it at run time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/service/report/final_results.h"
#include "internal/service/report/source_check.h"

namespace tarvik::service::lapbul {

struct FormMeta {
  std::string TableName;     // the template table's name
  bool Single = false;       // the form holds one row
  bool DeleteFirst = false;  // a save first deletes every row of the table
};

// One registry entry in its fixed order.
struct FormEntry {
  std::string key;     // form00 … form1900
  std::string table;   // lbi_2018_…
  std::string number;  // four-digit number of the regulator file names
  bool single = false;
  bool delete_first = false;
  bool attachment = false;  // rows point to uploaded PDF files
  bool in_set = true;       // member of the report table set
};

// What the jobs read of other forms' results: Form 06.1 lists Form 06's loans,
// the update-data phase reconciles and sums the forms' tables.
const std::vector<report::JobReads>& FormDependencies();

// The job codes a report's run starts one after another, in run order: the
// forms, then the update-data phase ("updatedata"), which reads them.
const std::vector<std::string>& RunCodes();

// What the report's outputs need: every form of RunCodes final, and the
// update-data phase run after the last run of every form it reads.
const report::FinalRule& OutputRule();
// What one form's own workbook needs: that form's last run ended "done" and,
// for Form 01, Update Data ran after the forms it reads. A table no run fills
// needs nothing.
report::FinalRule FormOutputRule(std::string_view table);

// All 46 forms in registry order.
const std::vector<FormEntry>& Forms();

// The 45 tables every report is created, copied, deleted and exported with, in
// that order (every form's table but lbi_2018_00_14).
const std::vector<std::string>& ReportTableSet();

// By key (lower-cased), else by one of the 46 table names (lower-cased) with both
// flags off; not found gives the key unchanged as table name, which a caller
// never uses.
std::pair<FormMeta, bool> GetFormMeta(std::string_view key);

// The table of a key, the lower-cased table name itself, or else the key as
// passed (which is then no table of this module: check with IsFormTable).
std::string ResolveTable(std::string_view key);

// Whether the name is one of the 46 table names (exact, lower case).
bool IsFormTable(std::string_view table);
// The four-digit number of a table name; nullopt for no form table.
std::optional<std::string> FormNumber(std::string_view table);
// Whether the table's rows point to uploaded PDF files.
bool IsAttachmentTable(std::string_view table);

// How the registry's number names a table's form to the clerk: "Form 06",
// "Form 06.1", "Form 00.07"; empty for no form table.
std::string FormLabel(std::string_view table);

// How a job code names its form to the clerk, as the forms are numbered: "0008"
// is "Form 00.08", "061" "Form 06.1", "14_1", "141" and "1401" are "Form 14.1";
// the update-data phase is "Update Data". Another code is returned as given.
std::string JobLabel(std::string_view code);

}  // namespace tarvik::service::lapbul
