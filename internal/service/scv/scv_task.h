// What the SCV computations share: the task interface, what a task is created
// with, and the row and batch helpers of their streaming loops.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/service/report/db_context.h"
#include "internal/service/report/job.h"
#include "internal/service/report/period.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::scv {
class SysConfigGetter;
}
namespace tarvik::service {
class AuditService;
}
namespace tarvik::service::report {
class InsertLanes;
}

namespace tarvik::service::scv {

class QueryGenerator;
class RefMappingManager;
class DepositoHelper;
using report::InsertLanes;
struct RefMaps;
struct RefNeeds;

// Rows per multi-row insert.
inline constexpr size_t kBatchRows = 1000;

// Copied into the task at its start; kept for the whole run whatever a
// reconnect does meanwhile.
struct TaskEnv {
  report::DbContext db;
  std::shared_ptr<QueryGenerator> query;
  std::shared_ptr<RefMappingManager> ref;
  std::shared_ptr<DepositoHelper> deposito;
  std::shared_ptr<::tarvik::scv::SysConfigGetter> cfg;
  std::shared_ptr<AuditService> audit;
  std::string form;
  report::Period period;  // the month the job started for
  std::string prefix, kantor;

  // Report table -> qualified work copy that the run fills in its place.
  std::map<std::string, std::string, std::less<>> work;

  // `pelaporan`.`<prefix>_<table>`, or its work copy when the run fills one.
  std::string Target(std::string_view table) const;
};

// A computation. It writes its own "processing" and "done" entries; a stop is
// the job's cancellation (job.Cancelled()), after which the runner ends the job
// "stopped"; an error it returns ends the job "error" with the bare text.
class StoppableTask {
 public:
  virtual ~StoppableTask() = default;
  virtual Status Run(report::Job& job) = 0;
};

std::unique_ptr<StoppableTask> NewNasabahTask(TaskEnv env);
std::unique_ptr<StoppableTask> NewKewajibanTask(TaskEnv env);
std::unique_ptr<StoppableTask> NewSimpananTask(TaskEnv env);
std::unique_ptr<StoppableTask> NewUpdateDataTask(TaskEnv env);

// Insert threads of an obligations run: 4 unless set (a positive value sets it;
// the benchmark compares).
int KewajibanInsertThreads(int set = 0);

// A streamed value as text: NULL and zero dates give "", dates their
// YYYY-MM-DD, everything else its text trimmed.
std::string Cell(const database::Row& row, std::string_view column);
// A number; 0 when absent or unreadable.
double Number(const database::Row& row, std::string_view column);
// Rounded half away from zero.
int64_t RoundInt(double v);
// Whether text is a real calendar date written YYYY-MM-DD (ymd8 gets YYYYMMDD).
bool ReadIsoDate(std::string_view s, std::string* ymd8);
// Whether text is a real calendar date written YYYYMMDD.
bool ReadCompactDate(std::string_view s);

// One insert of the rows through the writer's prepared statement of `head`
// (see PreparedInserts::InsertRows); on a lane of `lanes`, whichever is idle.
Status InsertBatch(database::PreparedInserts& ins, const std::string& head,
                   const std::vector<std::vector<database::Param>>& rows);
Status InsertBatch(InsertLanes& lanes, const std::string& head, const std::vector<std::vector<database::Param>>& rows);

// The reference maps a computation looks up, loaded for it alone; a failure is
// logged and the run goes on with whatever loaded (each lookup then gives its
// default).
RefMaps LoadRefs(RefMappingManager& ref, const RefNeeds& needs);

// Runs a statement whose failure the task passes over on purpose (an optional
// index).
void Tolerated(database::Executor& db, const std::string& sql);

}  // namespace tarvik::service::scv
