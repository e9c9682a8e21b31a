// The demo bank with its ledger for the monthly report's ledger forms, a report
// "202401_0" made from its templates, and a job runner with the real balance and
// parameter services.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "tests/internal/service/lapbul/lapbul_form_bank.h"
#include "tools/demobank/demobank.h"
#include "tools/demobank/lapbul.h"
#include "tools/demobank/lapbul_ledger.h"
#include "tools/demobank/ledger.h"
#include "tools/demobank/templates.h"

namespace tarvik::testsupport {

inline constexpr const char* kPrefix = kFormPrefix;

class LedgerBank : public LapbulFormBank {
 public:
  LedgerBank() {
    if (!dbs.ok()) return;
    auto& db = *dbs.main;
    demobank::LedgerOptions lo;
    Open({demobank::CreateTemplates(db), demobank::CreateLapbulData(db), demobank::CreateLapbulLedger(db, lo),
          demobank::CreateSnapshotTables(db, dbs.main_name + "_re", demobank::LedgerDates(lo)),
          demobank::CreateSystem(*dbs.sys, demobank::Options{})});
    CreateReport(2024, 1);
    NewWorker();
  }

  // A runner with a fresh balance service, so the next load reads the source
  // that the parameters now name.
  void NewWorker() {
    acc = std::make_shared<service::AccService>(cfg, pool, params);
    LapbulFormBank::NewWorker(acc);
  }

  // Starts the form's job, waits for it and gives the state under `key`.
  progress::ProgressState Run(const std::string& code, const std::string& key, const std::string& periode = "202401") {
    return RunAs(code, key, periode, kPrefix);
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

  std::shared_ptr<service::AccService> acc;
};

}  // namespace tarvik::testsupport
