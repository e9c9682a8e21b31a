// The forms of the monthly report: their keys, template tables, regulator numbers
// and save flags, and the report table set every report is made of. Fixed in the
// program; nothing changes it at run time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A form whose result a job reads: the job code that computes it (lower case),
// its name in messages and the suffix of its report table (lbi_2018_<suffix>).
struct FormSource {
  std::string code;
  std::string label;
  std::string suffix;
};
// A job that reads other forms' results: its codes (lower case), its name in
// messages, and the forms it reads. It does not start while one of them last
// failed, was stopped or is running for the same report. A run is remembered
// until the server stops; with `needs_rows`, a form with no remembered run
// counts as never run while its table is empty.
struct FormReads {
  std::vector<std::string> codes;
  std::string label;
  std::vector<FormSource> sources;
  bool needs_rows = false;
};
const std::vector<FormReads>& FormDependencies();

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

}  // namespace tarvik::service::lapbul
