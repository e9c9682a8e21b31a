// The demo bank with its placements, borrowings and counterparty customers, the
// report "202401_0" and a job runner with the real parameter, balance and audit
// services.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/manager.h"
#include "internal/service/acc_service.h"
#include "internal/service/audit_service.h"
#include "internal/service/core_tables.h"
#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/lapbul/worker_service.h"
#include "internal/service/report/db_context.h"
#include "internal/service/sys_param_service.h"
#include "pkg/database/pool.h"
#include "tests/support/testdb.h"
#include "tools/demobank/demobank.h"
#include "tools/demobank/lapbul.h"
#include "tools/demobank/lapbul_interbank.h"
#include "tools/demobank/templates.h"

namespace tarvik::testsupport {

class InterbankBank {
 public:
  explicit InterbankBank(demobank::InterbankOptions io = {}) {
    if (!dbs.ok()) return;
    auto& db = *dbs.main;
    for (Status st : {demobank::CreateTemplates(db), demobank::CreateLapbulData(db), demobank::AddInterbankColumns(db),
                      demobank::CreateInterbankData(db, io), demobank::CreateSystem(*dbs.sys, demobank::Options{}),
                      demobank::SetInterbankParams(*dbs.sys)}) {
      if (!st) ADD_FAILURE() << st.error().Message();
    }
    if (auto r = db.Exec(service::StatusPelaporanDDL("`status_pelaporan`")); !r) ADD_FAILURE() << r.error().Message();
    cfg = std::make_shared<config::Manager>("", dbs.Config());
    pool = std::make_shared<database::DBPool>(dbs.main, dbs.sys, dbs.main);
    params = std::make_shared<service::SysParamService>(cfg, pool);
    ctx = std::make_shared<service::report::ContextHolder>(dbs.main, dbs.main_name);
    audit = std::make_shared<service::AuditService>(dbs.main, dbs.main_name);
    CreateReport(2024, 1);
    if (auto st = audit->EnsureTable(); !st) ADD_FAILURE() << st.error().Message();
    acc = std::make_shared<service::AccService>(cfg, pool, params);
    worker = std::make_shared<service::lapbul::WorkerService>(ctx, params, acc);
    worker->SetAuditService(audit);
  }

  ~InterbankBank() {
    if (worker) worker->Runner().WaitIdle();
  }

  void CreateReport(int tahun, int bulan) {
    service::lapbul::LapbulService svc(ctx, params);
    if (auto r = svc.CreateLaporan(nlohmann::json{{"tahun", tahun}, {"bulan", bulan}}); !r)
      ADD_FAILURE() << r.error().Message();
  }

  void SetParam(const std::string& key, const std::string& value) {
    auto r = dbs.sys->Exec("REPLACE INTO sys_mysysid (KEYNAME, keyvalue) VALUES (?, ?)", key, value);
    if (!r) ADD_FAILURE() << r.error().Message();
    if (auto st = params->ClearCache(); !st) ADD_FAILURE() << st.error().Message();
  }

  // Starts the form's job, waits for it and gives its state.
  progress::ProgressState Run(const std::string& code, const std::string& periode = "202401",
                              const std::string& prefix = "202401_0") {
    auto r = worker->StartHitung(code, periode, prefix);
    if (!r || !*r) ADD_FAILURE() << "start " << code << ": " << (r ? "running" : r.error().Message());
    worker->Runner().WaitIdle();
    return worker->GetProgress(code);
  }

  std::string Table(const std::string& tmpl, const std::string& prefix = "202401_0") const {
    return "`" + dbs.main_name + "_pelaporan`.`" + prefix + "_" + tmpl + "`";
  }

  void Exec(const std::string& sql) {
    auto r = dbs.main->Exec(sql);
    if (!r) ADD_FAILURE() << sql << ": " << r.error().Message();
  }

  int64_t Count(const std::string& sql) {
    auto row = dbs.main->QueryRow(sql);
    if (!row || !*row) {
      ADD_FAILURE() << sql << ": " << (row ? "no row" : row.error().Message());
      return -1;
    }
    return (**row)[0].AsInt();
  }

  // The row of the table whose key column has the value; empty when none.
  database::Row RowOf(const std::string& table, const std::string& key, const std::string& value) {
    auto row = dbs.main->QueryRow("SELECT * FROM " + table + " WHERE " + key + " = ?", value);
    if (!row) ADD_FAILURE() << row.error().Message();
    if (!row || !*row) return {};
    return **row;
  }

  TempDatabases dbs;
  std::shared_ptr<config::Manager> cfg;
  std::shared_ptr<database::DBPool> pool;
  std::shared_ptr<service::SysParamService> params;
  std::shared_ptr<service::AccService> acc;
  std::shared_ptr<service::AuditService> audit;
  std::shared_ptr<service::report::ContextHolder> ctx;
  std::shared_ptr<service::lapbul::WorkerService> worker;
};

}  // namespace tarvik::testsupport
