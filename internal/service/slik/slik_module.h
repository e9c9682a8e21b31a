// SLIK as the rooms above every module reach it (report::ModuleRegistry).
#pragma once

#include "internal/service/report/module_registry.h"

namespace tarvik::service::slik {

// Adds the module: both lifecycles (monthly and paid-off) and the backup group "slik".
void RegisterModule(report::ModuleRegistry& modules);

}  // namespace tarvik::service::slik
