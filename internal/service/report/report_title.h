// A clerk knows a report by module and month ("LAPBUL Januari 2024"), never by
// the prefix its tables carry: questions and refusals name reports so, adding
// the report's type, and last its prefix, only where two would read the same.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pkg/database/database.h"

namespace tarvik::service::report {

// "LAPBUL Januari 2024": a report as its pages name it, by module and month
// ("OBOX 31 Januari 2025" for a daily one); "<module> periode <text>" for a
// period that names no month.
std::string ReportTitle(std::string_view kode_laporan, std::string_view periode);
// ReportTitle of a report known by its prefix alone: the period is the prefix's
// leading six or eight digits ("202401_0" is "LAPBUL Januari 2024"); a word
// after them names the kind ("202412_LUNAS" of SLIK is "SLIK LUNAS Desember
// 2024"). The type is left out.
std::string ReportTitleOfPrefix(std::string_view kode_laporan, std::string_view prefix);
// The name of report type `jenis` (a prefix's last digit) as the module's create
// dialog offers it: "Pelaporan Rutin", "Koreksi atas Inisiatif BPR" … (SCV:
// "Koreksi Pertama" …); empty for a type the module does not name.
std::string JenisName(std::string_view kode_laporan, std::string_view jenis);
// ReportTitleOfPrefix told apart from `others`, prefixes of reports of the same
// module: with the type's name where one of them reads the same and is of
// another type, then with " (<prefix>)" where one would still read the same.
std::string ReportTitleAmong(std::string_view kode_laporan, std::string_view prefix,
                             const std::vector<std::string>& others);
// ReportTitleAmong the reports registered in `main`.status_pelaporan under
// `kode_laporan` or its family's codes ("SLIK_…"). A registry that cannot be
// read leaves the name by module and month: the name is for a message only.
std::string RegisteredReportTitle(database::Executor& db, std::string_view main, std::string_view kode_laporan,
                                  std::string_view prefix);
// RegisteredReportTitle in the bank the report holds are taken on
// (UseHoldServer); ReportTitleOfPrefix where there is none.
std::string BankReportTitle(std::string_view kode_laporan, std::string_view prefix);

}  // namespace tarvik::service::report
