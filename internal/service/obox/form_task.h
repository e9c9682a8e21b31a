// What an OBOX form computation is: the task a worker implements and the
// context it is created with. The registry (form_registry.h) names each form's
// factory; the runner (worker_service.h) creates and runs the task.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "internal/service/report/db_context.h"
#include "internal/service/report/job_runner.h"
#include "pkg/errors/error.h"

namespace tarvik::service {
class SysParamService;
class AccService;
}  // namespace tarvik::service

namespace tarvik::service::obox {

// The error a worker returns when it notices its stop.
inline constexpr const char* kDibatalkan = "dibatalkan";

// What a worker is created with: the handle and names the runner held at the
// start (kept for the whole run, whatever a reconnect does), the shared
// services, and the request's period and prefix.
struct TaskContext {
  report::DbContext db;
  std::shared_ptr<SysParamService> sys_param;
  std::shared_ptr<AccService> acc;  // read by the LQ005 and LQ006 workers
  std::string periode;
  std::string prefix;
  // Form table -> qualified work copy the run fills in its place, made empty
  // for the run (no emptying it again: a TRUNCATE is a schema change).
  std::map<std::string, std::string, std::less<>> work;

  // `pelaporan`.`<prefix>_<table>`, or its work copy when the run fills one.
  std::string Target(std::string_view table) const;
  // A core-banking table: `main`.`<table>`, spelled as the core spells it.
  std::string Core(std::string_view table) const;
};

// A form computation. `Run` computes the form into the report's table, writes
// "processing" entries under its own code (job.Update), tests
// job.Cancelled() at the top of each pass of its loops and, when stopped,
// returns Fail(kDibatalkan) at once. The runner writes "done", "error" and
// "stopped"; a worker whose outcome needs words (a day read in a holiday's
// place, no earlier day to compare with) ends with its own "done" entry, which
// the runner shows once the job's outcome is final.
class StoppableTask {
 public:
  virtual ~StoppableTask() = default;
  virtual Status Run(report::Job& job) = 0;
};
using TaskFactory = std::function<std::unique_ptr<StoppableTask>(const TaskContext&)>;
// The worker of each form code (lower case) a runner starts.
using TaskTable = std::map<std::string, TaskFactory, std::less<>>;

}  // namespace tarvik::service::obox
