/*
 * Builds the JSON object of one report registry row, keys in the order they are inserted.
 */
#include "internal/domain/report_registry.h"

namespace tarvik::domain {

nlohmann::ordered_json ReportRegistryRow::ToJSON() const {
  nlohmann::ordered_json o{{"id", id}};
  // values[i] belongs to kReportRegistryColumns[i], so reordering that array changes which key a
  // value gets.
  for (size_t i = 0; i < values.size(); ++i) {
    o[kReportRegistryColumns[i]] = values[i] ? nlohmann::ordered_json(*values[i]) : nlohmann::ordered_json(nullptr);
  }
  o["tabel_ada"] = tables_present ? nlohmann::ordered_json(*tables_present) : nlohmann::ordered_json(nullptr);
  o["tabel_total"] = tables_expected ? nlohmann::ordered_json(*tables_expected) : nlohmann::ordered_json(nullptr);
  return o;
}

}  // namespace tarvik::domain
