// The writes of one job, counted. Every worker sends its statements (or their
// outcomes) through a JobWrites, so a failed statement can never be passed over:
// the job ends "error" with the step, the first database error and the count.
// Safe for concurrent use by the tasks of one job.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service::report {

class JobWrites {
 public:
  JobWrites() = default;
  JobWrites(const JobWrites&) = delete;
  JobWrites& operator=(const JobWrites&) = delete;

  // The step that failures recorded without one of their own are counted under.
  void SetStep(std::string step) {
    std::lock_guard lock(mu_);
    step_ = std::move(step);
  }

  // Runs one statement on `db`; false (and counted under `step`) when it fails.
  template <class... A>
  bool Exec(database::Executor& db, std::string_view step, std::string_view sql, const A&... args) {
    auto r = db.Exec(sql, args...);
    if (r) return true;
    Record(step, r.error());
    return false;
  }

  // Counts a failed outcome; true when it succeeded.
  bool Check(std::string_view step, const Status& st) {
    if (st) return true;
    Record(step, st.error());
    return false;
  }
  template <class T>
  bool Check(std::string_view step, const Result<T>& r) {
    if (r) return true;
    Record(step, r.error());
    return false;
  }

  // Counts a failure that is no database outcome (a batch, a task). An empty
  // step means the current one.
  void Record(std::string_view step, const Error& err) {
    std::lock_guard lock(mu_);
    if (failures_++ == 0) {
      first_step_ = step.empty() ? step_ : std::string(step);
      first_ = err;
    }
  }

  bool Failed() const {
    std::lock_guard lock(mu_);
    return failures_ > 0;
  }
  int64_t Failures() const {
    std::lock_guard lock(mu_);
    return failures_;
  }
  // The step of the first failure (empty when none failed or it had none).
  std::string FirstStep() const {
    std::lock_guard lock(mu_);
    return first_step_;
  }
  // "<first error> (<n> statement gagal)"; empty when nothing failed.
  std::string Summary() const {
    std::lock_guard lock(mu_);
    if (failures_ == 0) return "";
    return first_.Message() + " (" + std::to_string(failures_) + " statement gagal)";
  }

  // Ok when nothing failed; otherwise "<step>: <first error> (<n> statement
  // gagal)", keeping the first error as its cause.
  Status Result() const {
    std::lock_guard lock(mu_);
    if (failures_ == 0) return {};
    std::string text = first_step_.empty() ? first_.Message() : first_step_ + ": " + first_.Message();
    text += " (" + std::to_string(failures_) + " statement gagal)";
    return std::unexpected(Error(std::move(text), first_));
  }

 private:
  mutable std::mutex mu_;
  int64_t failures_ = 0;
  std::string step_;
  std::string first_step_;
  Error first_;
};

// A database handle whose every failed statement, read or write, is counted in
// its JobWrites under the current step. A worker that runs its statements
// through it cannot pass over a failure: whatever the code does with the
// outcome, the job's end reads the count. Transactions (Begin) are the caller's
// to check: their statements go to the held connection.
class CountedDB : public database::Executor {
 public:
  CountedDB(database::Handle db, std::shared_ptr<JobWrites> writes) : db_(std::move(db)), writes_(std::move(writes)) {}

  Result<database::ExecResult> ExecV(std::string_view sql, const std::vector<database::Param>& args) override {
    auto r = db_->ExecV(sql, args);
    if (!r) writes_->Record("", r.error());
    return r;
  }
  Result<database::Rows> QueryV(std::string_view sql, const std::vector<database::Param>& args) override {
    auto r = db_->QueryV(sql, args);
    if (!r) writes_->Record("", r.error());
    return r;
  }
  Status QueryEachV(std::string_view sql, const std::vector<database::Param>& args,
                    const std::function<bool(const database::Row&)>& each) override {
    auto r = db_->QueryEachV(sql, args, each);
    if (!r) writes_->Record("", r.error());
    return r;
  }
  Result<database::ExecResult> InsertRows(std::string_view head,
                                          const std::vector<std::vector<database::Param>>& rows) override {
    auto r = db_->InsertRows(head, rows);
    if (!r) writes_->Record("", r.error());
    return r;
  }
  Result<std::unique_ptr<database::Tx>> Begin() {
    auto r = db_->Begin();
    if (!r) writes_->Record("", r.error());
    return r;
  }

  const database::Handle& Handle() const { return db_; }
  JobWrites& Writes() const { return *writes_; }

 private:
  database::Handle db_;
  std::shared_ptr<JobWrites> writes_;
};

// What a job's context holds in place of a bare handle: `db->Exec(...)` runs
// through a CountedDB. Assigning a handle keeps the count; copies share it.
class JobDB {
 public:
  JobDB() = default;
  JobDB(database::Handle db) { *this = std::move(db); }  // NOLINT: a handle converts
  JobDB& operator=(database::Handle db) {
    exec_ = db ? std::make_shared<CountedDB>(std::move(db), writes_) : nullptr;
    return *this;
  }

  CountedDB* operator->() const { return exec_.get(); }
  CountedDB& operator*() const { return *exec_; }
  explicit operator bool() const { return exec_ != nullptr; }

  JobWrites& Writes() const { return *writes_; }

 private:
  std::shared_ptr<JobWrites> writes_ = std::make_shared<JobWrites>();
  std::shared_ptr<CountedDB> exec_;
};

}  // namespace tarvik::service::report
