// Writes the web UI's layouts module (web_layouts.h) to the path given, and only
// when its text changed, so an unchanged definition rebuilds nothing of the web.
//
//   tarvik-web-layouts web/src/lib/layouts.ts
#include <iostream>

#include "tools/weblayouts/web_layouts.h"
#include "tools/webmenus/write_if_changed.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tarvik-web-layouts OUT.ts\n";
    return 2;
  }
  return tarvik::tools::WriteIfChanged("tarvik-web-layouts", argv[1], tarvik::weblayouts::Render());
}
