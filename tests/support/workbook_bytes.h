// A workbook of text cells as the bytes an upload carries, for the import
// tests. Header only: link the test with tarvik_utils.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "pkg/utils/xlsx.h"

namespace tarvik::testsupport {

using WorkbookRows = std::vector<std::vector<std::string>>;
using WorkbookSheets = std::vector<std::pair<std::string, WorkbookRows>>;

// The sheets in order, each row's cells as text. A workbook that cannot be
// written fails the current test and gives no bytes.
inline std::string WorkbookBytes(const WorkbookSheets& sheets) {
  static std::atomic<int> serial{0};
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("tarvik_book_" + std::to_string(::getpid()) + "_" + std::to_string(++serial) + ".xlsx");
  auto w = utils::XlsxWriter::Create(path.string());
  EXPECT_TRUE(w);
  if (!w) return {};
  for (const auto& [name, rows] : sheets) {
    EXPECT_TRUE((*w)->AddSheet(name));
    for (const auto& row : rows) {
      std::vector<utils::XlsxCell> cells;
      for (const auto& c : row) cells.push_back(utils::XlsxCell::Text(c));
      EXPECT_TRUE((*w)->WriteRow(cells));
    }
  }
  EXPECT_TRUE((*w)->Close());
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(path);
  return bytes;
}

}  // namespace tarvik::testsupport
