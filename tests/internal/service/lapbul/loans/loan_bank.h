// The demo bank with its loans for Forms 06 and 06.1, a report "202401_0" made
// from its templates, the audit log, and a job runner with the real parameter
// service.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/manager.h"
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
#include "tools/demobank/lapbul_loans.h"
#include "tools/demobank/templates.h"

namespace tarvik::testsupport {

inline constexpr const char* kLoanPrefix = "202401_0";

class LoanBank {
 public:
  explicit LoanBank(demobank::LoanOptions lo = {}) {
    if (!dbs.ok()) return;
    auto& db = *dbs.main;
    if (!lo.snapshot_db.empty()) lo.snapshot_db = dbs.main_name + lo.snapshot_db;
    for (Status st : {demobank::CreateTemplates(db), demobank::CreateLapbulData(db), demobank::AddLoanFormColumns(db),
                      demobank::CreateLapbulLoans(db, lo), demobank::CreateSystem(*dbs.sys, demobank::Options{})}) {
      if (!st) ADD_FAILURE() << st.error().Message();
    }
    if (auto r = db.Exec(service::StatusPelaporanDDL("`status_pelaporan`")); !r) ADD_FAILURE() << r.error().Message();
    cfg = std::make_shared<config::Manager>("", dbs.Config());
    pool = std::make_shared<database::DBPool>(dbs.main, dbs.sys, dbs.main);
    params = std::make_shared<service::SysParamService>(cfg, pool);
    ctx = std::make_shared<service::report::ContextHolder>(dbs.main, dbs.main_name);
    service::lapbul::LapbulService svc(ctx, params);
    if (auto r = svc.CreateLaporan(nlohmann::json{{"tahun", 2024}, {"bulan", 1}}); !r)
      ADD_FAILURE() << r.error().Message();
    audit = std::make_shared<service::AuditService>(dbs.main, dbs.main_name);
    if (auto st = audit->EnsureTable(); !st) ADD_FAILURE() << st.error().Message();
    worker = std::make_shared<service::lapbul::WorkerService>(ctx, params, nullptr);
    worker->SetAuditService(audit);
  }

  ~LoanBank() {
    if (worker) worker->Runner().WaitIdle();
  }

  void SetParam(const std::string& key, const std::string& value) {
    auto r = dbs.sys->Exec("REPLACE INTO sys_mysysid (KEYNAME, keyvalue) VALUES (?, ?)", key, value);
    if (!r) ADD_FAILURE() << r.error().Message();
    if (auto st = params->ClearCache(); !st) ADD_FAILURE() << st.error().Message();
  }

  // Starts the form's job, waits for it and gives its state.
  progress::ProgressState Run(const std::string& code, const std::string& periode = "202401") {
    auto r = worker->StartHitung(code, periode, kLoanPrefix);
    if (!r || !*r) ADD_FAILURE() << "start " << code << ": " << (r ? "running" : r.error().Message());
    worker->Runner().WaitIdle();
    return worker->GetProgress(code);
  }

  std::string Table(const std::string& tmpl) const {
    return "`" + dbs.main_name + "_pelaporan`.`" + std::string(kLoanPrefix) + "_" + tmpl + "`";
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

  // Rows of a query as column -> text maps, keyed by the first column.
  std::map<std::string, std::map<std::string, std::string>> Rows(const std::string& sql) {
    std::map<std::string, std::map<std::string, std::string>> out;
    auto rows = dbs.main->Query(sql);
    if (!rows) {
      ADD_FAILURE() << sql << ": " << rows.error().Message();
      return out;
    }
    for (const auto& r : *rows) {
      std::map<std::string, std::string> m;
      const auto& names = r.ColumnNames();
      for (size_t i = 0; i < names.size(); ++i) m[names[i]] = r[i].IsNull() ? "NULL" : r[i].Text();
      out[r[0].Text()] = std::move(m);
    }
    return out;
  }

  TempDatabases dbs;
  std::shared_ptr<config::Manager> cfg;
  std::shared_ptr<database::DBPool> pool;
  std::shared_ptr<service::SysParamService> params;
  std::shared_ptr<service::report::ContextHolder> ctx;
  std::shared_ptr<service::AuditService> audit;
  std::shared_ptr<service::lapbul::WorkerService> worker;
};

}  // namespace tarvik::testsupport
