// Records of the task scheduler's routes.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "internal/domain/decode.h"

namespace tarvik::domain {

// One row of sys_scheduler_config as the list route answers it.
struct SchedulerConfigItem {
  int64_t id = 0;
  std::string task_name;
  std::optional<std::string> description;
  int64_t enabled = 0;
  std::string schedule_type;
  int64_t day_of_month = 0;
  int64_t hour = 0;
  int64_t minute = 0;
  std::optional<std::string> period_mode;
  std::optional<std::string> last_run;  // RFC 3339, the instant the run was recorded
  std::optional<std::string> last_status;
  std::optional<std::string> last_error;
};

inline void to_json(nlohmann::json& j, const SchedulerConfigItem& c) {
  j = nlohmann::json::object();
  j["id"] = c.id;
  j["task_name"] = c.task_name;
  j["description"] = OptionalJSON(c.description);
  j["enabled"] = c.enabled;
  j["schedule_type"] = c.schedule_type;
  j["day_of_month"] = c.day_of_month;
  j["hour"] = c.hour;
  j["minute"] = c.minute;
  j["period_mode"] = OptionalJSON(c.period_mode);
  j["last_run"] = OptionalJSON(c.last_run);
  j["last_status"] = OptionalJSON(c.last_status);
  j["last_error"] = OptionalJSON(c.last_error);
}

// The update route's body. Every schedule column is written from it, so each
// key but period_mode must be given: a body of other keys would blank the task.
struct UpdateSchedulerConfigRequest {
  std::string task_name;
  int64_t enabled = 0;
  std::string schedule_type;
  int64_t day_of_month = 0;
  int64_t hour = 0;
  int64_t minute = 0;
  std::optional<std::string> period_mode;

  // Fails Invalid "Format request body tidak valid" when the body is not a JSON
  // object or a known key has the wrong JSON type (an `enabled` of true or "1"
  // included), and Invalid "<key> wajib disertakan" naming the first required
  // key that is absent or null (an empty task_name counts as absent).
  static Result<UpdateSchedulerConfigRequest> Parse(const std::string& body) {
    auto j = DecodeObject(body);
    if (!j) return Fail("Format request body tidak valid", ErrorKind::Invalid);
    UpdateSchedulerConfigRequest r;
    bool ok = ReadText(*j, "task_name", r.task_name) && ReadInt(*j, "enabled", r.enabled) &&
              ReadText(*j, "schedule_type", r.schedule_type) && ReadInt(*j, "day_of_month", r.day_of_month) &&
              ReadInt(*j, "hour", r.hour) && ReadInt(*j, "minute", r.minute) &&
              ReadOptionalText(*j, "period_mode", r.period_mode);
    if (!ok) return Fail("Format request body tidak valid", ErrorKind::Invalid);
    if (r.task_name.empty()) return Fail(MissingFieldMessage("task_name"), ErrorKind::Invalid);
    if (auto k = FirstMissing(*j, {"enabled", "schedule_type", "day_of_month", "hour", "minute"}))
      return Fail(MissingFieldMessage(*k), ErrorKind::Invalid);
    return r;
  }
};

}  // namespace tarvik::domain
