// One recorded step of a schema run, as the patch reply lists it.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvik::service {

struct PatchResult {
  std::string query;     // the statement as run, or a label of a summary step
  bool success = false;  // true when it ran (or was skipped on purpose)
  std::string error;     // the database's text; omitted from JSON when empty
  std::string info;      // a remark; omitted from JSON when empty
};

inline nlohmann::json ToJSON(const PatchResult& r) {
  nlohmann::json j = {{"query", r.query}, {"success", r.success}};
  if (!r.error.empty()) j["error"] = r.error;
  if (!r.info.empty()) j["info"] = r.info;
  return j;
}

}  // namespace tarvik::service
