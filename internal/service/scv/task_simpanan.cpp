#include "internal/service/scv/scv_task.h"

namespace tarvik::service::scv {

std::unique_ptr<StoppableTask> NewSimpananTask(TaskEnv) { return nullptr; }

}  // namespace tarvik::service::scv
