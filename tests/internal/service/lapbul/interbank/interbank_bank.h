// The demo bank with its placements, borrowings and counterparty customers, the
// report "202401_0" and a job runner with the real parameter, balance and audit
// services.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "internal/service/audit_service.h"
#include "tests/internal/service/lapbul/lapbul_form_bank.h"
#include "tools/demobank/demobank.h"
#include "tools/demobank/lapbul.h"
#include "tools/demobank/lapbul_interbank.h"
#include "tools/demobank/templates.h"

namespace tarvik::testsupport {

class InterbankBank : public LapbulFormBank {
 public:
  explicit InterbankBank(demobank::InterbankOptions io = {}) {
    if (!dbs.ok()) return;
    auto& db = *dbs.main;
    Open({demobank::CreateTemplates(db), demobank::CreateLapbulData(db), demobank::AddInterbankColumns(db),
          demobank::CreateInterbankData(db, io), demobank::CreateSystem(*dbs.sys, demobank::Options{}),
          demobank::SetInterbankParams(*dbs.sys)});
    audit = std::make_shared<service::AuditService>(dbs.main, dbs.main_name);
    CreateReport(2024, 1);
    if (auto st = audit->EnsureTable(); !st) ADD_FAILURE() << st.error().Message();
    acc = std::make_shared<service::AccService>(cfg, pool, params);
    NewWorker(acc);
    worker->SetAuditService(audit);
  }

  // The row of the table whose key column has the value; empty when none.
  database::Row RowOf(const std::string& table, const std::string& key, const std::string& value) {
    auto row = dbs.main->QueryRow("SELECT * FROM " + table + " WHERE " + key + " = ?", value);
    if (!row) ADD_FAILURE() << row.error().Message();
    if (!row || !*row) return {};
    return **row;
  }

  std::shared_ptr<service::AccService> acc;
  std::shared_ptr<service::AuditService> audit;
};

}  // namespace tarvik::testsupport
