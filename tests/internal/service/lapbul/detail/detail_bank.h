// A demo bank for the monthly report's detail forms: templates, a report
// "202401_0", the savings, deposit, asset and write-off data of the demo bank,
// the real parameter service and a job runner.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/manager.h"
#include "internal/service/core_tables.h"
#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/lapbul/worker_service.h"
#include "internal/service/report/db_context.h"
#include "internal/service/sys_param_service.h"
#include "pkg/database/pool.h"
#include "tests/support/testdb.h"
#include "tools/demobank/demobank.h"
#include "tools/demobank/lapbul.h"
#include "tools/demobank/templates.h"

namespace tarvik::testsupport {

inline constexpr const char* kDetailPrefix = "202401_0";

class DetailBank {
 public:
  // `fill` adds the form data on the core database before the report is made.
  explicit DetailBank(const std::function<Status(database::Executor&)>& fill, bool gen2 = true) {
    if (!dbs.ok()) return;
    auto& db = *dbs.main;
    demobank::Options so;
    so.gen2 = gen2;
    for (Status st : {demobank::CreateTemplates(db), demobank::CreateLapbulData(db), fill(db),
                      demobank::CreateSystem(*dbs.sys, so)}) {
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
    worker = std::make_shared<service::lapbul::WorkerService>(ctx, params, nullptr);
  }

  ~DetailBank() {
    if (worker) worker->Runner().WaitIdle();
  }

  void SetParam(const std::string& key, const std::string& value) {
    auto r = dbs.sys->Exec("REPLACE INTO sys_mysysid (KEYNAME, keyvalue) VALUES (?, ?)", key, value);
    if (!r) ADD_FAILURE() << r.error().Message();
    if (auto st = params->ClearCache(); !st) ADD_FAILURE() << st.error().Message();
  }

  progress::ProgressState Run(const std::string& code, const std::string& periode = "202401") {
    auto r = worker->StartHitung(code, periode, kDetailPrefix);
    if (!r || !*r) ADD_FAILURE() << "start " << code << ": " << (r ? "running" : r.error().Message());
    worker->Runner().WaitIdle();
    return worker->GetProgress(code);
  }

  std::string Table(const std::string& tmpl) const {
    return "`" + dbs.main_name + "_pelaporan`.`" + std::string(kDetailPrefix) + "_" + tmpl + "`";
  }

  void Exec(const std::string& sql) {
    auto r = dbs.main->Exec(sql);
    if (!r) ADD_FAILURE() << sql << ": " << r.error().Message();
  }

  // Rows of a form table keyed by `key` column, each as column → text.
  std::map<std::string, std::map<std::string, std::string>> Rows(const std::string& tmpl, const std::string& key) {
    std::map<std::string, std::map<std::string, std::string>> out;
    auto rows = dbs.main->Query("SELECT * FROM " + Table(tmpl));
    if (!rows) {
      ADD_FAILURE() << rows.error().Message();
      return out;
    }
    for (const auto& r : *rows) {
      std::map<std::string, std::string> m;
      const auto& names = r.ColumnNames();
      for (size_t i = 0; i < names.size(); ++i) m[names[i]] = r[i].IsNull() ? "<null>" : r[i].Text();
      out[m[key]] = m;
    }
    return out;
  }

  int64_t Count(const std::string& tmpl) {
    auto row = dbs.main->QueryRow("SELECT COUNT(*) FROM " + Table(tmpl));
    if (!row || !*row) return -1;
    return (**row)[0].AsInt();
  }

  TempDatabases dbs;
  std::shared_ptr<config::Manager> cfg;
  std::shared_ptr<database::DBPool> pool;
  std::shared_ptr<service::SysParamService> params;
  std::shared_ptr<service::report::ContextHolder> ctx;
  std::shared_ptr<service::lapbul::WorkerService> worker;
};

}  // namespace tarvik::testsupport
