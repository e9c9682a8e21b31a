// The demo bank with its ledger for the monthly report's ledger forms, a report
// "202401_0" made from its templates, and a job runner with the real balance and
// parameter services.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "config/manager.h"
#include "internal/service/acc_service.h"
#include "internal/service/core_tables.h"
#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/lapbul/worker_service.h"
#include "internal/service/report/db_context.h"
#include "internal/service/sys_param_service.h"
#include "pkg/database/pool.h"
#include "tests/support/testdb.h"
#include "tools/demobank/demobank.h"
#include "tools/demobank/lapbul.h"
#include "tools/demobank/lapbul_ledger.h"
#include "tools/demobank/ledger.h"
#include "tools/demobank/templates.h"

namespace tarvik::testsupport {

inline constexpr const char* kPrefix = "202401_0";

class LedgerBank {
 public:
  LedgerBank() {
    if (!dbs.ok()) return;
    auto& db = *dbs.main;
    demobank::LedgerOptions lo;
    for (Status st :
         {demobank::CreateTemplates(db), demobank::CreateLapbulData(db), demobank::CreateLapbulLedger(db, lo),
          demobank::CreateSnapshotTables(db, dbs.main_name + "_re", demobank::LedgerDates(lo)),
          demobank::CreateSystem(*dbs.sys, demobank::Options{})}) {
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
    NewWorker();
  }

  ~LedgerBank() {
    if (worker) worker->Runner().WaitIdle();
  }

  // A runner with a fresh balance service, so the next load reads the source
  // that the parameters now name.
  void NewWorker() {
    if (worker) worker->Runner().WaitIdle();
    acc = std::make_shared<service::AccService>(cfg, pool, params);
    worker = std::make_shared<service::lapbul::WorkerService>(ctx, params, acc);
  }

  void SetParam(const std::string& key, const std::string& value) {
    auto r = dbs.sys->Exec("REPLACE INTO sys_mysysid (KEYNAME, keyvalue) VALUES (?, ?)", key, value);
    if (!r) ADD_FAILURE() << r.error().Message();
    if (auto st = params->ClearCache(); !st) ADD_FAILURE() << st.error().Message();
  }

  // Starts the form's job, waits for it and gives the state under `key`.
  progress::ProgressState Run(const std::string& code, const std::string& key, const std::string& periode = "202401") {
    auto r = worker->StartHitung(code, periode, kPrefix);
    if (!r || !*r) ADD_FAILURE() << "start " << code << ": " << (r ? "running" : r.error().Message());
    worker->Runner().WaitIdle();
    return worker->GetProgress(key);
  }

  std::string Table(const std::string& tmpl) const {
    return "`" + dbs.main_name + "_pelaporan`.`" + std::string(kPrefix) + "_" + tmpl + "`";
  }

  void Exec(const std::string& sql) {
    auto r = dbs.main->Exec(sql);
    if (!r) ADD_FAILURE() << sql << ": " << r.error().Message();
  }

  double Number(const std::string& sql) {
    auto row = dbs.main->QueryRow(sql);
    if (!row || !*row) {
      ADD_FAILURE() << sql << ": " << (row ? "no row" : row.error().Message());
      return -1;
    }
    return (**row)[0].AsDouble();
  }

  // id, office, position, jumlah, saldo_real of a ledger form in a fixed order.
  using LedgerRowT = std::tuple<int64_t, std::string, std::string, double, double>;
  std::vector<LedgerRowT> Rows(const std::string& tmpl, bool with_real = true) {
    std::vector<LedgerRowT> out;
    auto rows = dbs.main->Query("SELECT id, COALESCE(sandi_kantor, '') AS k, sandi_pos, jumlah, " +
                                std::string(with_real ? "saldo_real" : "0") + " AS r FROM " + Table(tmpl) +
                                " ORDER BY k, sandi_pos, id");
    if (!rows) {
      ADD_FAILURE() << rows.error().Message();
      return out;
    }
    for (const auto& r : *rows)
      out.emplace_back(r["id"].AsInt(), r["k"].Text(), r["sandi_pos"].Text(), r["jumlah"].AsDouble(),
                       r["r"].AsDouble());
    return out;
  }

  TempDatabases dbs;
  std::shared_ptr<config::Manager> cfg;
  std::shared_ptr<database::DBPool> pool;
  std::shared_ptr<service::SysParamService> params;
  std::shared_ptr<service::AccService> acc;
  std::shared_ptr<service::report::ContextHolder> ctx;
  std::shared_ptr<service::lapbul::WorkerService> worker;
};

}  // namespace tarvik::testsupport
