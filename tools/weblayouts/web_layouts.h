// The web UI's copy of the regulator text layouts (web/src/lib/layouts.ts),
// rendered from pkg/tablemap so the browser reads a loaded text file's fields in
// the server's order. The build writes it before the web build; the file is
// committed so the web builds and tests from web/ alone, and a test keeps the
// committed text equal to this rendering.
#pragma once

#include <string>

namespace tarvik::weblayouts {

// The whole TypeScript module: SLIK_LAYOUTS (by segment code), SCV_LAYOUTS (by
// file code) and LTBPR_LAYOUTS (by template table), in the maps' listed order.
std::string Render();

}  // namespace tarvik::weblayouts
