/*
 * Enters each worker factory in the service under its lower-case code. No task is created here: a
 * factory runs only when it is later called with a TaskContext. The update-data step is entered
 * like the forms.
 */
#include "internal/service/obox/form_workers.h"

#include "internal/service/obox/worker_service.h"

namespace tarvik::service::obox {

void RegisterFormWorkers(WorkerService& w) {
  w.Register("cr006", NewCr006Worker);
  w.Register("cr007", NewCr007Worker);
  w.Register("cr008", NewCr008Worker);
  w.Register("cr009", NewCr009Worker);
  w.Register("lq003", NewLq003Worker);
  w.Register("lq004", NewLq004Worker);
  w.Register("lq005", NewLq005Worker);
  w.Register("lq006", NewLq006Worker);
  w.Register("op001", NewOp001Worker);
  w.Register("op002", NewOp002Worker);
  w.Register("op003", NewOp003Worker);
  w.Register("updatedata", NewUpdateDataWorker);
}

}  // namespace tarvik::service::obox
