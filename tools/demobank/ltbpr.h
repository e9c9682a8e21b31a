// What the annual report (LTBPR) reads of the demo bank: its templates, seed and
// code tables as the database patch leaves them, and the December monthly
// report whose officials form seeds a new annual report.
#pragma once

#include <string>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::demobank {

// Runs the patch's annual-report statements in `main`: the 29 templates, the
// five seed tables and the eleven code tables. Repeatable.
Status CreateLtbprTemplates(database::Executor& main);

// The routine LAPBUL report of December of `year` (prefix "<year>12_0",
// registered under "LAPBUL"; status_pelaporan must exist) in
// `<main_name>_pelaporan`, with its Form 00.2 officials table copied from the
// template lbi_2018_00_2 (made when missing) and filled with five officials:
// two directors (jabatan 110, 120), two commissioners (210, 220) and one
// executive (310) without name and independence mark. Repeatable: the table is
// made again, the registry row kept.
Status CreateLapbulDecember(database::Executor& main, const std::string& main_name, int year = 2024);

}  // namespace tarvik::demobank
