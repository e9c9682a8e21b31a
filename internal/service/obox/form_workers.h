// Where the form workers join the OBOX runner: each form's worker is installed
// under its code here. A code without a worker starts and ends "error"
// ("Perhitungan Form %s belum tersedia").
#pragma once

#include <memory>

namespace tarvik::service::obox {

class WorkerService;
class StoppableTask;
struct TaskContext;

void RegisterFormWorkers(WorkerService& w);

// One factory per form, each in its own file.
std::unique_ptr<StoppableTask> NewCr006Worker(const TaskContext& tc);
std::unique_ptr<StoppableTask> NewCr007Worker(const TaskContext& tc);
std::unique_ptr<StoppableTask> NewCr008Worker(const TaskContext& tc);
std::unique_ptr<StoppableTask> NewCr009Worker(const TaskContext& tc);
std::unique_ptr<StoppableTask> NewLq003Worker(const TaskContext& tc);
std::unique_ptr<StoppableTask> NewLq004Worker(const TaskContext& tc);
std::unique_ptr<StoppableTask> NewLq005Worker(const TaskContext& tc);
std::unique_ptr<StoppableTask> NewLq006Worker(const TaskContext& tc);
std::unique_ptr<StoppableTask> NewOp001Worker(const TaskContext& tc);
std::unique_ptr<StoppableTask> NewOp002Worker(const TaskContext& tc);
std::unique_ptr<StoppableTask> NewOp003Worker(const TaskContext& tc);
std::unique_ptr<StoppableTask> NewUpdateDataWorker(const TaskContext& tc);

}  // namespace tarvik::service::obox
