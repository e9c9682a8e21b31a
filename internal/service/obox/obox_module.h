// OBOX as the rooms above every module reach it (report::ModuleRegistry).
#pragma once

#include "internal/service/report/module_registry.h"

namespace tarvik::service::obox {

// Adds the module: its lifecycle and the backup groups its forms name ("obox").
void RegisterModule(report::ModuleRegistry& modules);

}  // namespace tarvik::service::obox
