// Writes a module of the web UI only when its text changed, so an unchanged
// definition rebuilds nothing of the web. Shared by the writers of tools/.
#pragma once

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace tarvik::tools {

// 0 when the file holds `text` afterwards; 1 (said on stderr) when it cannot be written.
inline int WriteIfChanged(const char* tool, const char* path, const std::string& text) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream old;
  if (in) old << in.rdbuf();
  if (in && old.str() == text) return 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) {
    std::cerr << tool << ": cannot write " << path << "\n";
    return 1;
  }
  return 0;
}

}  // namespace tarvik::tools
