#include "internal/domain/report_registry.h"

namespace tarvik::domain {

nlohmann::ordered_json ReportRegistryRow::ToJSON() const {
  nlohmann::ordered_json o{{"id", id}};
  for (size_t i = 0; i < values.size(); ++i) {
    o[kReportRegistryColumns[i]] = values[i] ? nlohmann::ordered_json(*values[i]) : nlohmann::ordered_json(nullptr);
  }
  return o;
}

}  // namespace tarvik::domain
