// The SCV side of the demo bank: the four SCV templates and the reference
// tables with their seeds, and rows for the four tables of a report so the
// grids, text files and workbooks show data.
#pragma once

#include <cstdint>
#include <string>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::demobank {

// Creates, in `main`, scv_nasabah, scv_simpanan, scv_simpanan_joint and
// scv_kewajiban and the scv_ref_* tables with their seed rows, as the database
// patch leaves them. Repeatable.
Status CreateScvTemplates(database::Executor& main);

struct ScvRows {
  int64_t nasabah = 120;
  int64_t simpanan = 200;
  int64_t kewajiban = 60;
  int64_t joint = 40;
};

// Empties the four tables `schema`.`<prefix>_scv_*` (a prefix "" names the
// templates themselves) and fills them with synthetic rows, written in
// multi-row inserts of 1,000. Customers are C0000001 …; savings account
// S0000001 … belongs to customer ((n-1) mod customers)+1, and every fifth one is
// joint ('J', two owners), the others single ('I'); loans K0000001 …; joint owner
// rows name savings accounts in order. Known answers: savings row n has saldo
// n*1000 and tgl_mulai 2023-01-01.
Status FillScvTables(database::Executor& db, const std::string& schema, const std::string& prefix,
                     const ScvRows& rows = {});

// Registers the SCV routine report of `periode` (YYYYMM) in status_pelaporan of
// `main`, makes its four tables in <main_name>_pelaporan from the templates and
// fills them. Needs CreateScvTemplates and the registry. Repeatable.
Status CreateScvReport(database::Executor& main, const std::string& main_name, const std::string& periode = "202401",
                       const ScvRows& rows = {});

}  // namespace tarvik::demobank
