// What an OBOX form computation is: the task a worker implements and the
// context it is created with. The registry (form_registry.h) names each form's
// factory; the runner (worker_service.h) creates and runs the task.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "internal/service/obox/obox_tables.h"
#include "internal/service/report/db_context.h"
#include "internal/service/report/job.h"
#include "pkg/errors/error.h"

namespace tarvik::service {
class SysParamService;
class AccService;
}  // namespace tarvik::service

namespace tarvik::service::obox {

// The error a worker returns when it notices its stop.
inline constexpr const char* kDibatalkan = "dibatalkan";

struct FormSpec;  // form_registry.h

// What a worker is created with: its form's registry entry, the handle and
// names the runner held at the start (kept for the whole run, whatever a
// reconnect does), the shared services, and the request's period and prefix.
// A worker takes its table and code from here and names neither: a worker
// copied for a new form then fills that form's table, never the one it was
// copied from.
struct TaskContext {
  const FormSpec* form = nullptr;  // never null in a run
  report::DbContext db;
  std::shared_ptr<SysParamService> sys_param;
  std::shared_ptr<AccService> acc;  // read by the LQ005 and LQ006 workers
  PeriodeDate date;                 // the report's day, read once at the start
  std::string prefix;
  // The qualified work copy of the form's table the run fills in its place,
  // made empty for the run (no emptying it again: a TRUNCATE is a schema
  // change); empty when the run fills none.
  std::string work;

  // The form's code, lower case ("cr006"), as its rows' insert names it.
  const std::string& Code() const;
  // "Form CR006", as the job's texts name the form.
  std::string Name() const;
  // The form's table in the report: its work copy when the run fills one, else
  // `pelaporan`.`<prefix>_<table>`.
  std::string Target() const;
  // A working table of the form beside its own, never its work copy:
  // `pelaporan`.`<prefix>_<table><suffix>` ("_temp").
  std::string Beside(std::string_view suffix) const;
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
