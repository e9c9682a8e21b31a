// For the tests that run a module's computations twice on one bank: a report
// table's rows as the regulator files and grids see them, and the check that a
// second run gave the same rows under the same ids.
//
// Header only: the test links the libraries it names.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/database/database.h"

namespace tarvik::testsupport {

// Every row of `table` (qualified) in id order, each as its columns' texts
// joined by "|", NULL as "<null>"; the test fails when the table cannot be read.
inline std::vector<std::string> RowsById(database::Executor& db, const std::string& table) {
  std::vector<std::string> out;
  auto rows = db.Query("SELECT * FROM " + table + " ORDER BY id");
  if (!rows) {
    ADD_FAILURE() << table << ": " << rows.error().Message();
    return out;
  }
  for (const auto& r : *rows) {
    std::string line;
    for (size_t i = 0; i < r.size(); ++i)
      line += (i ? "|" : "") + (r[i].IsNull() ? std::string("<null>") : r[i].Text());
    out.push_back(std::move(line));
  }
  return out;
}

// Fails naming the first row of `got` that differs from `want` (ids included).
inline void ExpectSameRows(const std::string& what, const std::vector<std::string>& want,
                           const std::vector<std::string>& got) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i]) {
      ADD_FAILURE() << what << " row " << i << " differs:\n  first run:  " << want[i] << "\n  second run: " << got[i];
      return;
    }
}

}  // namespace tarvik::testsupport
