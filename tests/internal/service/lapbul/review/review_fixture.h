// A demo bank with two seeded monthly reports (202401_0 and 202402_0), their
// core loans, savings and deposits, and the services that read them. Shared by
// the service and the handler tests of the summaries, checks and mapping.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/manager.h"
#include "internal/service/acc_service.h"
#include "internal/service/core_tables.h"
#include "internal/service/report/db_context.h"
#include "internal/service/report/run_store.h"
#include "internal/service/sys_param_service.h"
#include "pkg/database/pool.h"
#include "tests/support/testdb.h"
#include "tools/demobank/lapbul.h"
#include "tools/demobank/lapbul_review.h"
#include "tools/demobank/templates.h"

namespace tarvik::testsupport {

class ReviewBank {
 public:
  ReviewBank() {
    if (!dbs.ok()) return;
    auto& db = *dbs.main;
    Check(demobank::CreateTemplates(db));
    Check(demobank::CreateLapbulData(db));
    Check(demobank::CreateMappingData(db));
    Exec(db, service::StatusPelaporanDDL("`status_pelaporan`"));
    Check(demobank::CreateReviewCore(db, Re()));
    Check(demobank::CreateReviewReports(db));
    Exec(*dbs.sys,
         "CREATE TABLE IF NOT EXISTS sys_mysysid (KEYNAME VARCHAR(100) NOT NULL PRIMARY KEY, keyvalue TEXT, "
         "keyvalue1 TEXT, keyvalue2 TEXT, KETERANGAN TEXT)");
    ctx = std::make_shared<service::report::ContextHolder>(dbs.main, dbs.main_name);
    cfg = std::make_shared<config::Manager>("", dbs.Config());
    pool = std::make_shared<database::DBPool>(dbs.main, dbs.sys, dbs.main);
    params = std::make_shared<service::SysParamService>(cfg, pool);
    acc = std::make_shared<service::AccService>(cfg, pool, params);
  }

  // Records that the reports' Update Data ran, as a clerk's would before the
  // checks: their balance-sheet totals are then the ones Update Data wrote.
  std::shared_ptr<service::report::RunStore> UpdateDataRan(const std::vector<std::string>& prefixes) {
    auto store = service::report::NewTableRunStore(ctx, "LAPBUL");
    service::report::RunRecord update;
    update.code = "updatedata";
    update.user = "ADMIN";
    update.started = std::chrono::system_clock::now();
    update.ended = update.started;
    update.state.status = "done";
    update.state.progress = 100;
    for (const auto& prefix : prefixes) store->Save(prefix, update);
    return store;
  }

  std::string Pelaporan() const { return dbs.main_name + "_pelaporan"; }
  std::string Re() const { return dbs.main_name + "_re"; }
  std::string Table(const std::string& prefix, const std::string& base) const {
    return database::Qualified(Pelaporan(), prefix + "_" + base);
  }

  void Exec(database::DB& db, const std::string& sql) {
    auto r = db.Exec(sql);
    if (!r) ADD_FAILURE() << sql << ": " << r.error().Message();
  }
  void Exec(const std::string& sql) { Exec(*dbs.main, sql); }
  void Check(const Status& st) {
    if (!st) ADD_FAILURE() << st.error().Message();
  }

  // Sets system parameters and empties the parameter cache.
  void SetParams(const std::vector<std::pair<std::string, std::string>>& kv) {
    for (const auto& [k, v] : kv) {
      auto r = dbs.sys->Exec("REPLACE INTO sys_mysysid (KEYNAME, keyvalue) VALUES (?, ?)", k, v);
      if (!r) ADD_FAILURE() << r.error().Message();
    }
    if (auto st = params->ClearCache(); !st) ADD_FAILURE() << st.error().Message();
  }

  // Ledger balances of 2024-02-29 for offices 001 and 002, with three decimals so
  // that rounding shows: top-level codes 1 to 6, the inter-office groups 105 and
  // 205, the inter-office interest accounts 5105 and 4105 and the profit-and-loss
  // account 3105.
  void LedgerBalances() {
    for (const char* s : {
             "CREATE TABLE IF NOT EXISTS perkiraan (kode_perk VARCHAR(20) NOT NULL PRIMARY KEY, type_perk VARCHAR(20), "
             "d_or_k CHAR(1))",
             "REPLACE INTO perkiraan VALUES ('3105', 'LABA RUGI', 'K'), ('4', '', 'K')",
             "CREATE TABLE IF NOT EXISTS acc_history (kode_kantor VARCHAR(5), kode_perk VARCHAR(20), "
             "saldo_akhir DECIMAL(20,3), tanggal DATE)",
             "INSERT INTO acc_history VALUES "
             "('001','1',1000,'2024-02-29'),('001','105',30,'2024-02-29'),('001','2',600,'2024-02-29'),"
             "('001','205',20,'2024-02-29'),('001','3',250,'2024-02-29'),('001','3105',40,'2024-02-29'),"
             "('001','4',150.004,'2024-02-29'),('001','5',50,'2024-02-29'),('001','6',0,'2024-02-29'),"
             "('001','5105',7,'2024-02-29'),('001','4105',9,'2024-02-29'),"
             "('002','1',500,'2024-02-29'),('002','2',200,'2024-02-29'),('002','3',100,'2024-02-29'),"
             "('002','4',60,'2024-02-29'),('002','5',20,'2024-02-29'),('002','6',5,'2024-02-29')",
         }) {
      Exec(s);
    }
    SetParams({{"LBI_VARIAN_PQA", "PQA Gen 2"},
               {"ACC_KODE_PERK_AKA", "10512"},
               {"ACC_KODE_PERK_AKP", " 20599 "},
               {"ACC_KODE_PERK_BIAYA_BUNGA_AK", "5105"},
               {"ACC_KODE_PERK_PEND_BUNGA_AK", "4105"}});
  }

  TempDatabases dbs;
  std::shared_ptr<service::report::ContextHolder> ctx;
  std::shared_ptr<config::Manager> cfg;
  std::shared_ptr<database::DBPool> pool;
  std::shared_ptr<service::SysParamService> params;
  std::shared_ptr<service::AccService> acc;
};

}  // namespace tarvik::testsupport
