// A demo bank with the monthly report's templates and registry, on throwaway
// databases, shared by the LAPBUL service and handler tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/service/core_tables.h"
#include "internal/service/report/db_context.h"
#include "tests/support/testdb.h"
#include "tools/demobank/lapbul.h"
#include "tools/demobank/templates.h"

namespace tarvik::testsupport {

class LapbulBank {
 public:
  LapbulBank() {
    if (!dbs.ok()) return;
    auto& db = *dbs.main;
    if (auto st = demobank::CreateTemplates(db); !st) ADD_FAILURE() << st.error().Message();
    if (auto st = demobank::CreateLapbulData(db); !st) ADD_FAILURE() << st.error().Message();
    if (auto r = db.Exec(service::StatusPelaporanDDL("`status_pelaporan`")); !r) ADD_FAILURE() << r.error().Message();
    ctx = std::make_shared<service::report::ContextHolder>(dbs.main, dbs.main_name);
  }

  std::string Pelaporan() const { return dbs.main_name + "_pelaporan"; }

  // Table names of the reporting database that begin with the prefix and "_".
  std::vector<std::string> ReportTables(const std::string& prefix) {
    return TablesUnderPrefix(*dbs.main, Pelaporan(), prefix);
  }

  int64_t Scalar(const std::string& sql) {
    auto row = dbs.main->QueryRow(sql);
    if (!row || !*row) {
      ADD_FAILURE() << sql << ": " << (row ? "no row" : row.error().Message());
      return -1;
    }
    return (**row)[0].AsInt();
  }

  // `reporting`.`<prefix>_<tmpl>`
  std::string Table(const std::string& prefix, const std::string& tmpl) const {
    return "`" + Pelaporan() + "`.`" + prefix + "_" + tmpl + "`";
  }

  // A registry row of another module, as that module would write it.
  int64_t InsertForeignReport(const std::string& kode, const std::string& periode, const std::string& prefix) {
    auto r = dbs.main->Exec(
        "INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, tahun, bulan, jenis_pelaporan, "
        "prefix_table, no_surat) VALUES (?, 'Laporan lain', ?, LEFT(?, 4), RIGHT(?, 2), '0', ?, 'asli')",
        kode, periode, periode, periode, prefix);
    if (!r) {
      ADD_FAILURE() << r.error().Message();
      return 0;
    }
    return static_cast<int64_t>(r->last_insert_id);
  }

  TempDatabases dbs;
  std::shared_ptr<service::report::ContextHolder> ctx;
};

}  // namespace tarvik::testsupport
