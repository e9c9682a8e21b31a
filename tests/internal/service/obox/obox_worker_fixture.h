// The demo bank's OBOX sources around 31 January 2025, one report's tables, and
// the OBOX runner with its parameters, for running the form workers.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "config/manager.h"
#include "internal/service/acc_service.h"
#include "internal/service/core_tables.h"
#include "internal/service/obox/form_registry.h"
#include "internal/service/obox/obox_tables.h"
#include "internal/service/obox/worker_service.h"
#include "internal/service/sys_param_service.h"
#include "pkg/database/pool.h"
#include "tests/support/testdb.h"
#include "tools/demobank/demobank.h"
#include "tools/demobank/obox.h"

namespace tarvik::testsupport {

// Builds a temporary demo bank before a test and runs forms against it. SetUp fills the main
// database, registers one report and creates its empty tables in a second schema. Run and Begin
// put a new chain of services over those same databases, so rows and parameters changed between
// runs persist while the services do not. Run waits for the form to end; after Begin the test must
// wait on the runner itself before reading results.
class OboxWorkerFixture : public ::testing::Test {
 protected:
  // The registered report, the table names and the worker's start must agree on this prefix, so
  // they all take it from here.
  static constexpr const char* kPrefix = "20250131_0";

  void SetUp() override {
    TARVIK_REQUIRE_DB();
    dbs = std::make_unique<TempDatabases>();
    ASSERT_TRUE(dbs->ok());
    auto& db = *dbs->main;
    ASSERT_TRUE(demobank::CreateCore(db, demobank::Options{}));
    ASSERT_TRUE(demobank::CreateOboxTemplates(db));
    auto st = demobank::CreateOboxData(db, "2025-01-31");
    ASSERT_TRUE(st) << st.error().Message();
    // The report the runs are of, as creating it registers it.
    ASSERT_TRUE(db.Exec(service::StatusPelaporanDDL("`status_pelaporan`")));
    ASSERT_TRUE(
        db.Exec("INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, tahun, bulan, "
                "jenis_pelaporan, prefix_table) VALUES ('OBOX', 'Pelaporan 31 Januari 2025', '20250131', "
                "'2025', '1', '0', ?)",
                std::string(kPrefix)));
    ASSERT_TRUE(db.Exec("CREATE DATABASE IF NOT EXISTS `" + Pelaporan() + "`"));
    // LIKE copies columns and indexes but no rows, so the templates must exist by now and each
    // report table starts empty.
    for (const auto& t : service::obox::ReportTableSet())
      ASSERT_TRUE(db.Exec("CREATE TABLE " + Table(t) + " LIKE `" + t + "`"));
    ASSERT_TRUE(dbs->sys->Exec(
        "CREATE TABLE IF NOT EXISTS sys_mysysid (KEYNAME VARCHAR(100) NOT NULL PRIMARY KEY, keyvalue TEXT)"));
  }

  void TearDown() override {
    // A form may still be running on the databases when the test body ends. The worker is null if
    // no form was started.
    if (worker) worker->Runner().WaitIdle();
  }

  void SetParam(const std::string& key, const std::string& value) {
    ASSERT_TRUE(dbs->sys->Exec("REPLACE INTO sys_mysysid (KEYNAME, keyvalue) VALUES (?, ?)", key, value));
  }

  // Runs one form to its end (parameters read fresh) and answers its final state.
  progress::ProgressState Run(const std::string& code, const std::string& periode = "20250131") {
    Begin(code, periode);
    worker->Runner().WaitIdle();
    return worker->GetProgress(code);
  }
  // Starts one form on a new runner (parameters read fresh) and returns.
  void Begin(const std::string& code, const std::string& periode = "20250131") {
    // The old worker is replaced below, so its run has to finish first.
    if (worker) worker->Runner().WaitIdle();
    cfg = std::make_shared<config::Manager>("", dbs->Config());
    pool = std::make_shared<database::DBPool>(dbs->main, dbs->sys, nullptr);
    params = std::make_shared<service::SysParamService>(cfg, pool);
    acc = std::make_shared<service::AccService>(cfg, pool, params);
    ctx = std::make_shared<service::report::ContextHolder>(dbs->main, dbs->main_name);
    worker = service::obox::NewWorkerService(cfg, pool, params, acc, ctx);
    // A refused start is recorded as a failure but does not end the test, so Run still goes on to
    // wait and read the progress.
    auto st = worker->Start(code, periode, kPrefix);
    EXPECT_TRUE(st) << (st ? "" : st.error().Message());
  }

  std::string Pelaporan() const { return dbs->main_name + "_pelaporan"; }
  // For obx_op_001 this gives the report schema, then 20250131_0_obx_op_001, both quoted for
  // direct use in SQL.
  std::string Table(const std::string& tmpl) const {
    return "`" + Pelaporan() + "`.`" + std::string(kPrefix) + "_" + tmpl + "`";
  }

  void Exec(const std::string& sql) {
    auto r = dbs->main->Exec(sql);
    // A fatal assertion leaves only this helper; the calling test carries on after a failed
    // statement.
    ASSERT_TRUE(r) << sql << ": " << r.error().Message();
  }
  int64_t Scalar(const std::string& sql) {
    auto row = dbs->main->QueryRow(sql);
    // The outer check catches a failed query, the inner one an empty result.
    if (!row || !*row) {
      ADD_FAILURE() << sql << ": " << (row ? "no row" : row.error().Message());
      return -1;
    }
    return (**row)[0].AsInt();
  }
  // The row of `table` where `where` holds, as column -> text.
  std::map<std::string, std::string> Row(const std::string& tmpl, const std::string& where) {
    std::map<std::string, std::string> out;
    auto row = dbs->main->QueryRow("SELECT * FROM " + Table(tmpl) + " WHERE " + where);
    if (!row || !*row) {
      ADD_FAILURE() << tmpl << " " << where << ": " << (row ? "no row" : row.error().Message());
      return out;
    }
    for (size_t i = 0; i < (**row).size(); ++i) out[(**row).ColumnNames()[i]] = (**row)[i].Text();
    return out;
  }

  // Members are destroyed in reverse order, so the worker goes first and the databases last.
  std::unique_ptr<TempDatabases> dbs;
  std::shared_ptr<config::Manager> cfg;
  std::shared_ptr<database::DBPool> pool;
  std::shared_ptr<service::SysParamService> params;
  std::shared_ptr<service::AccService> acc;
  std::shared_ptr<service::report::ContextHolder> ctx;
  std::shared_ptr<service::obox::WorkerService> worker;
};

}  // namespace tarvik::testsupport
