#include "internal/service/report/batch_writer.h"

namespace tarvik::service::report {

BatchWriter::BatchWriter(Job& job, int threads, size_t queued) : job_(job), cap_(queued) {
  // The writers' statements are the job's, whichever thread builds the writer.
  database::WatchScope on_job(job.Token().Watch());
  for (int t = 0; t < std::max(threads, 1); ++t)
    threads_.Add([this] {
      Write w;
      while (Take(&w)) {
        if (job_.Cancelled()) continue;
        if (Status st = w(); !st) {
          std::lock_guard lock(mu_);
          if (first_) first_ = st;
        }
      }
    });
}

BatchWriter::~BatchWriter() {
  // A computation that returned early still joins its writers; the job's watch counts their failed writes.
  (void)Finish();
}

void BatchWriter::Put(Write w) {
  std::unique_lock lock(mu_);
  not_full_.wait(lock, [&] { return q_.size() < cap_; });
  if (!first_) return;
  q_.push_back(std::move(w));
  not_empty_.notify_one();
}

bool BatchWriter::Failed() {
  std::lock_guard lock(mu_);
  return !first_;
}

bool BatchWriter::Take(Write* out) {
  std::unique_lock lock(mu_);
  not_empty_.wait(lock, [&] { return closed_ || !q_.empty(); });
  if (q_.empty()) return false;
  *out = std::move(q_.front());
  q_.pop_front();
  not_full_.notify_one();
  return true;
}

Status BatchWriter::Finish() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    not_empty_.notify_all();
  }
  threads_.Join();
  std::lock_guard lock(mu_);
  return first_;
}

}  // namespace tarvik::service::report
