/*
 * Carries a job body's progress writes into the runner's store, as long as the job is still its
 * form's current one. Update locks the runner's mu_ first and the job's touched_mu_ inside it, the
 * order Finish uses too, and holds "done" entries of the form back for Finish to publish.
 */
#include "internal/service/report/job.h"

#include "internal/service/report/job_runner.h"

namespace tarvik::service::report {

Job::Job(JobRunner* runner, uint64_t id, std::string code, std::string key, std::string group, CancelToken token,
         bool single, RunOrigin origin)
    : runner_(runner),
      id_(id),
      code_(std::move(code)),
      key_(std::move(key)),
      group_(std::move(group)),
      token_(std::move(token)),
      single_(single),
      origin_(std::move(origin)) {}

Job::~Job() = default;

bool Job::StoppedByShutdown() const { return token_.Cancelled() && runner_->shutdown_.load(); }

void Job::Update(std::string_view key, std::string_view status, int64_t percent, std::string_view message) {
  std::string k = key.empty() ? key_ : progress::NormalizeKey(key);
  std::lock_guard lock(runner_->mu_);
  if (!runner_->Current(*this)) {
    // A body that noticed its stop may still say so in its own words, as long
    // as no newer job of its form has started.
    auto gen = runner_->group_gen_.find(group_);
    // After ForgetAllRuns the form has no generation, so even the body's own stop words are
    // dropped then.
    if (status != "stopped" || !token_.Cancelled() || gen == runner_->group_gen_.end() || gen->second != id_) return;
    std::lock_guard tl(touched_mu_);
    stopped_by_body_.insert(k);
  }
  {
    std::lock_guard tl(touched_mu_);
    if (k != key_) touched_.insert(k);
    if (status == "done" && runner_->GroupOf(k) == group_) {
      done_[k] = Held{percent, std::string(message)};
      return;
    }
    // Any other status withdraws the held entry, so Finish cannot publish an outdated "done" over
    // it.
    done_.erase(k);
  }
  if (status == "stopped" && !runner_->shutdown_.load()) {
    runner_->store_.Update(k, status, percent, runner_->ByStopper(*this, std::string(message)));
    return;
  }
  runner_->store_.Update(k, status, percent, message);
}

progress::ProgressState Job::Get(std::string_view key) const {
  return runner_->store_.Get(key.empty() ? std::string_view(key_) : key);
}

}  // namespace tarvik::service::report
