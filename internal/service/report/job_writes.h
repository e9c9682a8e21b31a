// The writes of one job, counted. Every worker sends its statements (or their
// outcomes) through a JobWrites, so a failed statement can never be passed over:
// the job ends "error" with the step, the first database error and the count.
// Safe for concurrent use by the tasks of one job.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service::report {

class JobWrites {
 public:
  JobWrites() = default;
  JobWrites(const JobWrites&) = delete;
  JobWrites& operator=(const JobWrites&) = delete;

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

  // Counts a failure that is no database outcome (a batch, a task).
  void Record(std::string_view step, const Error& err) {
    std::lock_guard lock(mu_);
    if (failures_++ == 0) {
      first_step_ = std::string(step);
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
  std::string first_step_;
  Error first_;
};

}  // namespace tarvik::service::report
