#include <gtest/gtest.h>

#include <sstream>

#include "tests/internal/delivery/http/road_invariants.h"

namespace tarvik::road {

void CheckFileCounts(const Texts& figures) {
  size_t checked = 0;
  for (const auto& [name, content] : figures) {
    if (name.rfind("files/", 0) != 0 || content.rfind("H|", 0) != 0) continue;
    std::istringstream in(content);
    std::string header, line;
    std::getline(in, header);
    if (!header.empty() && header.back() == '\r') header.pop_back();
    int64_t records = 0;
    while (std::getline(in, line))
      if (line.rfind("D|", 0) == 0) ++records;
    // SLIK, SCV and OBOX headers end with the number of data lines (SLIK gives it twice).
    std::vector<std::string> fields;
    std::istringstream h(header);
    for (std::string f; std::getline(h, f, '|');) fields.push_back(f);
    EXPECT_EQ(fields.back(), std::to_string(records)) << name << ": header \"" << header << "\"";
    if (name.find("files/SLIK/") == 0 && fields.size() == 8) {
      EXPECT_EQ(fields[6], std::to_string(records)) << name << ": header \"" << header << "\"";
    }
    ++checked;
  }
  EXPECT_GT(checked, 0u) << "no regulator file with a counted header";
}

}  // namespace tarvik::road
