#include "internal/service/obox/form_workers.h"

#include "internal/service/obox/worker_service.h"

namespace tarvik::service::obox {

void RegisterFormWorkers(WorkerService& w) {
  w.Register("cr006", NewCr006Worker);
  w.Register("cr007", NewCr007Worker);
  w.Register("cr008", NewCr008Worker);
  w.Register("cr009", NewCr009Worker);
}

}  // namespace tarvik::service::obox
