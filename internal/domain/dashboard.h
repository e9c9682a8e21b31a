// Records of the report dashboard's routes.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "internal/domain/decode.h"

namespace tarvik::domain {

// One custom report of pelaporan_custom as the list answers it.
struct CustomReportItem {
  int64_t id = 0;
  std::string name;
  std::string kode = "CUSTOM";
  std::string periode;
  std::optional<std::string> due;  // RFC 3339, midnight local time
  std::string status;
  std::optional<std::string> tanggal_update;  // RFC 3339, the instant the server wrote
  std::string color = "gray";
};

inline void to_json(nlohmann::json& j, const CustomReportItem& c) {
  j = nlohmann::json::object();
  j["id"] = c.id;
  j["name"] = c.name;
  j["kode"] = c.kode;
  j["periode"] = c.periode;
  j["due"] = OptionalJSON(c.due);
  j["status"] = c.status;
  j["tanggal_update"] = OptionalJSON(c.tanggal_update);
  j["color"] = c.color;
}

// The body of a new custom report. Every field is required: the list shows the
// name and period, and the deadline is a date column.
struct AddCustomReportRequest {
  std::string nama_laporan;
  std::string periode;
  std::string deadline;

  // Fails when the body is not an object or a field is not text.
  static std::optional<AddCustomReportRequest> Parse(const std::string& body) {
    auto j = DecodeObject(body);
    if (!j) return std::nullopt;
    AddCustomReportRequest r;
    if (!ReadText(*j, "nama_laporan", r.nama_laporan) || !ReadText(*j, "periode", r.periode) ||
        !ReadText(*j, "deadline", r.deadline))
      return std::nullopt;
    return r;
  }

  // Why the report cannot be stored: "<key> wajib disertakan" for the first field
  // absent, null or empty, "deadline harus berupa tanggal (YYYY-MM-DD)" for a
  // deadline that is not a calendar date; nullopt when it can.
  std::optional<std::string> Refusal() const {
    for (const auto& [key, value] :
         {std::pair{"nama_laporan", &nama_laporan}, std::pair{"periode", &periode}, std::pair{"deadline", &deadline}})
      if (value->empty()) return MissingFieldMessage(key);
    if (!IsCalendarDate(deadline)) return "deadline harus berupa tanggal (YYYY-MM-DD)";
    return std::nullopt;
  }
};

}  // namespace tarvik::domain
