// The demo bank with its loans for Forms 06 and 06.1, a report "202401_0" made
// from its templates, the audit log, and a job runner with the real parameter
// service.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "internal/service/audit_service.h"
#include "tests/internal/service/lapbul/lapbul_form_bank.h"
#include "tools/demobank/demobank.h"
#include "tools/demobank/lapbul.h"
#include "tools/demobank/lapbul_loans.h"
#include "tools/demobank/templates.h"

namespace tarvik::testsupport {

inline constexpr const char* kLoanPrefix = kFormPrefix;

class LoanBank : public LapbulFormBank {
 public:
  explicit LoanBank(demobank::LoanOptions lo = {}) {
    if (!dbs.ok()) return;
    auto& db = *dbs.main;
    if (!lo.snapshot_db.empty()) lo.snapshot_db = dbs.main_name + lo.snapshot_db;
    Open({demobank::CreateTemplates(db), demobank::CreateLapbulData(db), demobank::AddLoanFormColumns(db),
          demobank::CreateLapbulLoans(db, lo), demobank::CreateSystem(*dbs.sys, demobank::Options{})});
    CreateReport(2024, 1);
    audit = std::make_shared<service::AuditService>(dbs.main, dbs.main_name);
    if (auto st = audit->EnsureTable(); !st) ADD_FAILURE() << st.error().Message();
    NewWorker();
    worker->SetAuditService(audit);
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

  std::shared_ptr<service::AuditService> audit;
};

}  // namespace tarvik::testsupport
