// A demo bank for the monthly report's detail forms: templates, a report
// "202401_0", the savings, deposit, asset and write-off data of the demo bank,
// the real parameter service and a job runner.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "tests/internal/service/lapbul/lapbul_form_bank.h"
#include "tools/demobank/demobank.h"
#include "tools/demobank/lapbul.h"
#include "tools/demobank/templates.h"

namespace tarvik::testsupport {

inline constexpr const char* kDetailPrefix = kFormPrefix;

class DetailBank : public LapbulFormBank {
 public:
  // `fill` adds the form data on the core database before the report is made.
  explicit DetailBank(const std::function<Status(database::Executor&)>& fill, bool gen2 = true) {
    if (!dbs.ok()) return;
    auto& db = *dbs.main;
    demobank::Options so;
    so.gen2 = gen2;
    Open({demobank::CreateTemplates(db), demobank::CreateLapbulData(db), fill(db),
          demobank::CreateSystem(*dbs.sys, so)});
    CreateReport(2024, 1);
    NewWorker();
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

  // The rows of a form table; -1 when it cannot be read.
  int64_t Count(const std::string& tmpl, const std::string& prefix = kDetailPrefix) {
    auto row = dbs.main->QueryRow("SELECT COUNT(*) FROM " + Table(tmpl, prefix));
    if (!row || !*row) return -1;
    return (**row)[0].AsInt();
  }
};

// A form cell as a number: empty and NULL read as 0.
inline double Num(const std::string& s) { return s.empty() || s == "<null>" ? 0 : std::stod(s); }

}  // namespace tarvik::testsupport
