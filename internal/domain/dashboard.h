// Records of the report dashboard's routes.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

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
  std::optional<std::string> tanggal_update;  // RFC 3339, local time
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

// The body of a new custom report; the fields are stored as given.
struct AddCustomReportRequest {
  std::string nama_laporan;
  std::string periode;
  std::string deadline;

  static std::optional<AddCustomReportRequest> Parse(const std::string& body) {
    auto j = DecodeObject(body);
    if (!j) return std::nullopt;
    AddCustomReportRequest r;
    if (!ReadText(*j, "nama_laporan", r.nama_laporan) || !ReadText(*j, "periode", r.periode) ||
        !ReadText(*j, "deadline", r.deadline))
      return std::nullopt;
    return r;
  }
};

}  // namespace tarvik::domain
