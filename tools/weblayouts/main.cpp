// Writes the web UI's layouts module (web_layouts.h) to the path given, and only
// when its text changed, so an unchanged definition rebuilds nothing of the web.
//
//   tarvik-web-layouts web/src/lib/layouts.ts
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/weblayouts/web_layouts.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tarvik-web-layouts OUT.ts\n";
    return 2;
  }
  const std::string text = tarvik::weblayouts::Render();
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream old;
  if (in) old << in.rdbuf();
  if (in && old.str() == text) return 0;
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) {
    std::cerr << "tarvik-web-layouts: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
