/*
 * Builds form table names and works out progress steps for the form workers.
 */
#include "internal/service/obox/worker_helpers.h"

#include "pkg/database/database.h"

namespace tarvik::service::obox {

std::string FormTable(const std::string& pelaporan, const std::string& prefix, const std::string& table) {
  return database::Qualified(pelaporan, prefix + "_" + table);
}

int64_t Step(int64_t base, int64_t span, size_t done, size_t total) {
  // Multiplied before dividing: base 10, span 80, 1 of 3 gives 10 + 26 = 36.
  return base + static_cast<int64_t>(done) * span / static_cast<int64_t>(total == 0 ? 1 : total);
}

}  // namespace tarvik::service::obox
