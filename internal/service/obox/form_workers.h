// The form workers' factories, one per file (cr006_worker.cpp …,
// update_data_worker.cpp); the registry (form_registry.cpp) names each under its
// form code.
#pragma once

#include <memory>

#include "internal/service/obox/form_task.h"

namespace tarvik::service::obox {

// Declares the factories through which the form tasks are created. They share the signature that
// TaskFactory wraps, so each can be handed over as it stands to a registry entry or to the
// service. The caller owns the returned task and drives it through StoppableTask::Run, without
// needing the concrete worker class.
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
