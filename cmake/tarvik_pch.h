// Precompiled once and reused by every target: nlohmann-json alone costs about
// two seconds in each file that includes it, and most files do.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
