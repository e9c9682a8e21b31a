// What a restore binds for the cells of a backup file.
#include <gtest/gtest.h>

#include <ctime>

#include "internal/service/maintenance/backup_service.h"

namespace tarvik {
namespace {

// Renders a bound parameter as text that keeps its type visible: strings get quotes, so the string
// '42' and the number 42 compare as different, and NULL stands apart from an empty string.
std::string Bound(const database::Param& p) {
  if (std::holds_alternative<std::monostate>(p.v)) return "NULL";
  if (auto* s = std::get_if<std::string>(&p.v)) return "'" + *s + "'";
  if (auto* i = std::get_if<int64_t>(&p.v)) return std::to_string(*i);
  if (auto* u = std::get_if<uint64_t>(&p.v)) return std::to_string(*u);
  if (auto* b = std::get_if<bool>(&p.v)) return *b ? "true" : "false";
  return "double";
}

// The column type decides the result. An empty cell stays '' for text and enum columns but becomes
// NULL for dates and numbers. Text that is no valid date, such as 20241331 with month 13, is
// passed on unchanged, and the word date inside an enum's value list does not make it a date
// column.
TEST(BackupValues, DatesTimesEmptiesAndNumbers) {
  // Noon of 31 January 2024 in the machine's zone, as epoch milliseconds.
  std::tm tm{};
  // tm counts years from 1900 and months from 0, so 124 and 0 mean January 2024.
  tm.tm_year = 124;
  tm.tm_mon = 0;
  tm.tm_mday = 31;
  tm.tm_hour = 12;
  // Lets mktime work out whether daylight saving time applies.
  tm.tm_isdst = -1;
  // mktime gives seconds, the cell holds milliseconds.
  const std::string epoch_ms = std::to_string(static_cast<int64_t>(std::mktime(&tm)) * 1000);
  struct Case {
    nlohmann::json value;
    std::string type;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {"20240131", "date", "'2024-01-31'"},
           {epoch_ms, "date", "'2024-01-31'"},
           {"2024-01-31 10:20:30", "date", "'2024-01-31'"},
           {"2024-01-31 10:20:30", "datetime", "'2024-01-31 10:20:30'"},
           {" 2024-01-31 10:20:30 ", "timestamp", "'2024-01-31 10:20:30'"},
           {"20241331", "date", "'20241331'"},
           {"20240131", "varchar(8)", "'20240131'"},
           {"20240131", "enum('date','20240131')", "'20240131'"},
           {"00000000", "date", "'00000000'"},
           {"00010101", "date", "'0001-01-01'"},
           {"0000-00-00 00:00:00", "datetime", "'0000-00-00 00:00:00'"},
           {"", "varchar(20)", "''"},
           {"", "text", "''"},
           {"", "enum('a','')", "''"},
           {"", "date", "NULL"},
           {"", "decimal(15,2)", "NULL"},
           {"", "int(11)", "NULL"},
           {nullptr, "varchar(20)", "NULL"},
           {nullptr, "int(11)", "NULL"},
           {"10:20:30", "time", "'10:20:30'"},
           {"1500.25", "decimal(15,2)", "'1500.25'"},
           {42, "int(11)", "42"},
           {true, "tinyint(1)", "true"},
       })
    EXPECT_EQ(Bound(service::NormalizeValueForInsert(c.value, c.type)), c.want) << c.value << " " << c.type;
}

}  // namespace
}  // namespace tarvik
