// A job that reads other jobs' results does not start on a result that is not
// there: the module gives the table of what reads what, the check is here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/service/report/job_runner.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service::report {

// A result a job reads: the code that computes it (lower case), its name in
// messages ("Form 06") and its report table without the prefix. With
// `needs_rows`, a source with no run on record counts as never run while its
// table is empty; without it an empty table is a rightful result.
struct SourceForm {
  std::string code;
  std::string label;
  std::string table;
  bool needs_rows = false;
};
// A job that reads other results: its codes (lower case), its name in messages
// and what it reads.
struct JobReads {
  std::vector<std::string> codes;
  std::string label;
  std::vector<SourceForm> sources;
};

// Conflict "❌ <job> membaca hasil <source> laporan <prefix>, yang <why>. Hitung
// <source> terlebih dahulu." when the report's last run of a source (under any
// of its codes) failed, was stopped or is still running, or when no run of it is
// on record and its table is missing (or empty, with `needs_rows`; a table a
// writer keeps locked past two seconds is not called empty). A failed or
// stopped run never replaces a table's rows, so a table with rows kept the last
// run that ended "done".
Status CheckSources(database::Executor& db, const std::string& pelaporan, const JobRunner& runner,
                    const std::vector<JobReads>& deps, std::string_view code, const std::string& prefix);

}  // namespace tarvik::service::report
