// What the detail forms of savings, deposits, foreclosed collateral, write-offs
// and fixed assets share: identifier cleaning, the digits-date rule, their
// settings, the core-banking generation, the first generation's month-end
// snapshot tables, their batch inserts and the run-wide lookups that every
// office-and-product task of one run would otherwise read again.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/service/lapbul/worker_helper.h"
#include "internal/service/report/db_context.h"
#include "internal/service/report/job.h"
#include "internal/service/report/job_writes.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service::lapbul {

class WorkerService;

// Only the ASCII letters and digits of a text, in order (every other byte, a
// multi-byte character included, dropped).
std::string CleanTextNum(std::string_view s);
// Only the ASCII digits.
std::string CleanDigitsOnly(std::string_view s);

// YYYYMMDD as YYYY-MM-DD; anything else unchanged.
std::string IsoDate(std::string_view ymd);

// What a form computed once per report opens with.
struct FormTask {
  database::DB* db = nullptr;  // the context's connection
  std::string table;           // the report's table of the form
};
// The prefix checked ("prefix laporan tidak valid: <prefix>"), the connection
// and the report table of `tmpl`.
Result<FormTask> OpenFormTask(const report::DbContext& ctx, const std::string& prefix, const std::string& tmpl);

namespace detail {

// A system parameter's value, untrimmed ("" without a parameter service).
std::string Param(WorkerService& ws, std::string_view key);
// On when the trimmed value is "YA" in any case.
bool On(WorkerService& ws, std::string_view key);
// The second generation, from LBI_VARIAN_PQA, SYS_KODE_VARIAN_PQA and
// OBX_VARIAN_PQA and the core-banking database's tables.
bool IsGen2(WorkerService& ws, const report::DbContext& ctx);
// `<core>_re` when LBI_METODE_PERHITUNGAN is "RE Folder" (any case), else `<core>`:
// the database of the first generation's month-end snapshots.
std::string SnapshotSchema(const report::DbContext& ctx, const std::string& metode);
// `<SnapshotSchema>`.`<master>_<yymmdd>`.
std::string SnapshotTable(const report::DbContext& ctx, const std::string& metode, const std::string& master,
                          const std::string& yymmdd);
// `<core>`.`<table>`
std::string Core(const report::DbContext& ctx, const std::string& table);

// Multi-row INSERT of rows of equal width into a work copy of form table
// `layout` (lbi_2018_07), one statement per slice of at most `per` rows (fewer
// when 65,535 placeholders would be exceeded); a missing date is written NULL
// (DateColumns). The first failing statement's error.
Status InsertRows(database::Executor& db, std::string_view layout, const std::string& table,
                  const std::vector<std::string>& columns, const std::vector<std::vector<database::Param>>& rows,
                  size_t per);

// "?,?,…" with n markers.
std::string Markers(size_t n);

}  // namespace detail

// Lookups of the whole bank that every task of one parallel run needs the same:
// loaded once by the first task that asks, shared read-only by the others, and
// dropped by Reset, which the runner calls before and after each run. Safe for
// concurrent use; a loader runs under the write lock, so each entry loads once.
class DetailRunCache {
 public:
  void Reset();

  template <class T>
  std::shared_ptr<const T> Get(const std::string& key, const std::function<T()>& load) {
    {
      std::shared_lock lock(mu_);
      if (auto it = entries_.find(key); it != entries_.end()) return std::static_pointer_cast<const T>(it->second);
    }
    std::unique_lock lock(mu_);
    if (auto it = entries_.find(key); it != entries_.end()) return std::static_pointer_cast<const T>(it->second);
    auto value = std::make_shared<const T>(load());
    entries_[key] = value;
    return value;
  }

 private:
  std::shared_mutex mu_;
  std::map<std::string, std::shared_ptr<const void>> entries_;
};

}  // namespace tarvik::service::lapbul
