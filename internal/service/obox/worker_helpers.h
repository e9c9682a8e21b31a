// What the OBOX form workers share: the days and snapshots they read
// (worker_dates.h), value readings and collation keys (worker_values.h), the
// settings and optional columns (worker_settings.h), the debtor's columns
// (worker_debtors.h) and the loans' transactions (worker_loans.h), with the
// form table's name and the progress steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "internal/service/obox/worker_dates.h"
#include "internal/service/obox/worker_debtors.h"
#include "internal/service/obox/worker_loans.h"
#include "internal/service/obox/worker_settings.h"
#include "internal/service/obox/worker_values.h"

namespace tarvik::service::obox {

// "<reporting>.<prefix>_<table>", backquoted.
std::string FormTable(const std::string& pelaporan, const std::string& prefix, const std::string& table);

// The row budget of a progress step: base + floor(done * span / max(1, total)).
int64_t Step(int64_t base, int64_t span, size_t done, size_t total);

}  // namespace tarvik::service::obox
