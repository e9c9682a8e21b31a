// The monthly report as the rooms above every module reach it (report::ModuleRegistry).
#pragma once

#include "internal/service/report/module_registry.h"

namespace tarvik::service::lapbul {

// Adds the module: its lifecycle and its backup groups (its report tables,
// tablemap::kLapbulTablesGroup, the core-banking data "pokok" and "mapping").
void RegisterModule(report::ModuleRegistry& modules);

}  // namespace tarvik::service::lapbul
