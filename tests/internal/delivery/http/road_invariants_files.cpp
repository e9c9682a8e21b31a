/*
 * Checks the generated regulator files as plain text, without the database. Each check walks the
 * figures map, picks files by their path prefix, cuts the content into lines and "|" fields, and
 * reports through EXPECT macros, so one bad file does not stop the rest. The LAPBUL date check
 * also needs a column layout, which it looks up by a table name derived from the file name. The
 * checks share no state and can run in any order; each counts what it examined and fails on zero,
 * so an empty map cannot pass.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "pkg/tablemap/tablemap.h"
#include "tests/internal/delivery/http/road_invariants.h"

namespace tarvik::road {

void CheckFileCounts(const Texts& figures) {
  size_t checked = 0;
  for (const auto& [name, content] : figures) {
    if (name.rfind("files/", 0) != 0 || content.rfind("H|", 0) != 0) continue;
    std::istringstream in(content);
    std::string header, line;
    std::getline(in, header);
    // The count is the last field, so a carriage return left on it would make "12\r" differ from
    // "12".
    if (!header.empty() && header.back() == '\r') header.pop_back();
    int64_t records = 0;
    while (std::getline(in, line))
      if (line.rfind("D|", 0) == 0) ++records;
    // SLIK, SCV and OBOX headers end with the number of data lines (SLIK gives it twice).
    std::vector<std::string> fields;
    std::istringstream h(header);
    for (std::string f; std::getline(h, f, '|');) fields.push_back(f);
    EXPECT_EQ(fields.back(), std::to_string(records)) << name << ": header \"" << header << "\"";
    // With eight fields, index 7 is the last one compared above and index 6 is the second copy of
    // the count.
    if (name.find("files/SLIK/") == 0 && fields.size() == 8) {
      EXPECT_EQ(fields[6], std::to_string(records)) << name << ": header \"" << header << "\"";
    }
    ++checked;
  }
  EXPECT_GT(checked, 0u) << "no regulator file with a counted header";
}

namespace {

// The template table of a LAPBUL file, from the form number its name carries
// (LBBPRK-0016-… is lbi_2018_00_16, LBBPRK-0601-… lbi_2018_06_1).
std::string LapbulTable(const std::string& file) {
  const size_t at = file.find("LBBPRK-");
  // The marker takes seven characters and the form number four, hence 11.
  if (at == std::string::npos || file.size() < at + 11) return "";
  const std::string group = file.substr(at + 7, 2), part = file.substr(at + 9, 2);
  std::string table = "lbi_2018_" + group;
  // Going through stoi drops the leading zero: part "01" gives "_1", while "00" adds no suffix.
  if (part != "00") table += "_" + std::to_string(std::stoi(part));
  return table;
}

// A date field: empty, or eight digits that name a day of the calendar.
bool DateField(const std::string& f) {
  if (f.empty()) return true;
  if (f.size() != 8 || f.find_first_not_of("0123456789") != std::string::npos) return false;
  const int year = std::stoi(f.substr(0, 4)), month = std::stoi(f.substr(4, 2)), day = std::stoi(f.substr(6, 2));
  return year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

}  // namespace

bool ZeroDate(const std::string& field) {
  // The compact forms must match whole, so a longer number starting with eight zeros is no date;
  // the dashed forms match as prefixes, so a time may follow.
  return field == "00000000" || field == "00010101" || field.starts_with("0000-00-00") ||
         field.starts_with("0001-01-01");
}

void CheckNoZeroDates(const Texts& figures) {
  size_t files = 0;
  for (const auto& [name, content] : figures) {
    if (name.rfind("files/", 0) != 0) continue;
    ++files;
    std::istringstream in(content);
    std::vector<std::string> found;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::istringstream l(line);
      for (std::string f; std::getline(l, f, '|');)
        if (ZeroDate(f)) found.push_back(line);
    }
    EXPECT_TRUE(found.empty()) << name << ": " << found.size() << " lines carry an impossible date, the first: "
                               << (found.empty() ? "" : found.front());
  }
  EXPECT_GT(files, 0u) << "no regulator file";
}

void CheckLapbulDates(const Texts& figures) {
  size_t dates = 0;
  for (const auto& [name, content] : figures) {
    if (name.rfind("files/LAPBUL/", 0) != 0) continue;
    const tablemap::TableDef* layout = tablemap::LapbulTableDefs().Find(LapbulTable(name));
    // A file whose name leads to no known layout is skipped, as its date columns cannot be
    // located.
    if (!layout) continue;
    std::istringstream in(content);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::vector<std::string> fields;
      std::istringstream l(line);
      for (std::string f; std::getline(l, f, '|');) fields.push_back(f);
      // getline yields nothing after a final "|": "a|b|" splits into two fields, so the empty
      // third is added to keep a trailing empty date in the check.
      if (!line.empty() && line.back() == '|') fields.emplace_back();
      // Fields pair with layout columns by position; a shorter line is checked only as far as it
      // goes.
      for (size_t i = 0; i < layout->Columns.size() && i < fields.size(); ++i) {
        if (layout->Columns[i].Type != tablemap::kTypeDate) continue;
        ++dates;
        EXPECT_TRUE(DateField(fields[i])) << name << ": " << layout->Columns[i].Name << " \"" << fields[i]
                                          << "\" is no date (a missing one is empty): " << line;
      }
    }
  }
  EXPECT_GT(dates, 0u) << "no date field in the LAPBUL files";
}

}  // namespace tarvik::road
