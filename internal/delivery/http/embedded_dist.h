// The built web UI (dist/) carried inside the executable, read-only in memory.
#pragma once

#include <string_view>
#include <vector>

namespace tarvik::http {

struct EmbeddedFile {
  std::string_view path;  // relative to dist/, slash-separated ("assets/app.js")
  std::string_view data;
};

// Every file of dist/ as it was when the program was built; empty without dist/.
const std::vector<EmbeddedFile>& EmbeddedDist();

}  // namespace tarvik::http
