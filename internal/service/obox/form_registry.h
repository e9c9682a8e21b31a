// The OBOX forms, one entry each. Every list of the module is read from here:
// the job codes the runner declares, the report's tables, the text files and
// their layouts, the workbook sheets, the grid codes, the backup group and the
// forms a job reads. Adding a form is one entry (and its worker file, template
// statement and demo data: README, "A new OBOX form").
//
// Fixed in the program and checked once, at the first use (the runner's
// construction at start-up): an entry that breaks CheckForms stops the program
// there. Read-only afterwards, so any thread may read it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/service/obox/form_task.h"
#include "internal/service/report/final_results.h"
#include "internal/service/report/source_check.h"
#include "pkg/errors/error.h"
#include "pkg/tablemap/tablemap.h"

namespace tarvik::service::obox {

struct FormSpec {
  std::string code;   // job and grid code, lower case ("cr006")
  std::string label;  // the form's name for the bank ("Penyaluran Kredit Baru")
  // Template table the job fills ("obx_cr_006"), copied by every report; empty
  // for a step that fills none (update data).
  std::string table;
  // Regulator layout code ("CR006-A") and the fields of one text line, in line
  // order; a form with a layout gets a text file, empty for a step without.
  std::string layout;
  std::vector<tablemap::ColumnDef> columns;
  TaskFactory worker;
  // The job writes core-banking records: it starts for administrators only.
  bool admin_only = false;
  // Codes of the forms whose results the job reads; it starts only once each
  // ended "done" for the report (report::CheckSources).
  std::vector<std::string> reads;
  // Backup group whose tables include this form's ("obox"); empty: none.
  std::string backup_group;
};

// Every entry in the order of the text files, the workbook sheets and the run.
const std::vector<FormSpec>& Forms();
// The entry of a code, lower-cased first; null when no form has it.
const FormSpec* FindForm(std::string_view code);

// The registry's rules: codes of lower-case letters and digits, each once; a
// worker for every entry; tables "obx_…", each once; a layout exactly where a
// table and text columns are, its code once and its type words the text
// writer's; reads naming other registered codes; a backup group only with a
// table. Gives Internal naming the first entry that breaks one.
Status CheckForms(std::span<const FormSpec> forms);

// What the report's outputs need: every form's last run ended "done" (the
// update-data step, which computes nothing in this version, counts as done).
const report::FinalRule& OutputRule();

// The registry's workers by code: the task table the server's runner starts.
TaskTable FormTasks();

// The text layouts keyed by layout code ("CR006-A"), Table the form's table.
const tablemap::TableDefMap& TextLayouts();
// The form tables of a backup group (lower case), in registry order; empty
// for a group no form names.
std::vector<std::string> BackupTables(std::string_view group);
// What the jobs read, for report::CheckSources.
const std::vector<report::JobReads>& FormDependencies();

}  // namespace tarvik::service::obox
