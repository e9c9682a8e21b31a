// SCV as the rooms above every module reach it (report::ModuleRegistry).
#pragma once

#include "internal/service/report/module_registry.h"

namespace tarvik::service::scv {

// Adds the module: its lifecycle and the backup group "scv".
void RegisterModule(report::ModuleRegistry& modules);

}  // namespace tarvik::service::scv
