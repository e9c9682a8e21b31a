// The report modules of this process, filled once by each module's own
// RegisterModule; the rooms above every module (backup and restore, the
// report lists) are handed it and name no module.
#pragma once

#include "internal/service/report/module_registry.h"

namespace tarvik::service {

// LAPBUL, SLIK, SCV, OBOX and LTBPR, in that order; filled at its first use.
const report::ModuleRegistry& ReportModules();

}  // namespace tarvik::service
