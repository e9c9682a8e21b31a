// The annual report as the rooms above every module reach it (report::ModuleRegistry).
#pragma once

#include "internal/service/report/module_registry.h"

namespace tarvik::service::ltbpr {

// Adds the module: its lifecycle and the backup group "ltbpr".
void RegisterModule(report::ModuleRegistry& modules);

}  // namespace tarvik::service::ltbpr
