#include "internal/service/obox/form_workers.h"

#include "internal/service/obox/worker_service.h"

namespace tarvik::service::obox {

// One line per form: w.Register("cr006", [](const TaskContext& tc) { ... });
void RegisterFormWorkers(WorkerService&) {}

}  // namespace tarvik::service::obox
