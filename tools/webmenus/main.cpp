// Writes the web UI's menus module (web_menus.h) to the path given, and only
// when its text changed.
//
//   tarvik-web-menus web/src/lib/menus.ts
#include <iostream>

#include "tools/webmenus/web_menus.h"
#include "tools/webmenus/write_if_changed.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tarvik-web-menus OUT.ts\n";
    return 2;
  }
  return tarvik::tools::WriteIfChanged("tarvik-web-menus", argv[1], tarvik::webmenus::Render());
}
