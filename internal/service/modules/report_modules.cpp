/*
 * Builds the registry by letting five modules register themselves, and gives every caller the same
 * object.
 */
#include "internal/service/modules/report_modules.h"

#include "internal/service/lapbul/lapbul_module.h"
#include "internal/service/ltbpr/ltbpr_module.h"
#include "internal/service/obox/obox_module.h"
#include "internal/service/scv/scv_module.h"
#include "internal/service/slik/slik_module.h"

namespace tarvik::service {

const report::ModuleRegistry& ReportModules() {
  // The language runs this initialiser once, even when several threads make the first call
  // together.
  static const report::ModuleRegistry modules = [] {
    report::ModuleRegistry m;
    lapbul::RegisterModule(m);
    slik::RegisterModule(m);
    scv::RegisterModule(m);
    obox::RegisterModule(m);
    ltbpr::RegisterModule(m);
    return m;
  }();
  return modules;
}

}  // namespace tarvik::service
