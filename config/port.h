// The server's port as the configuration holds it.
#pragma once

#include <cstdint>
#include <string>

namespace tarvik::config {

// Why a server port is refused: empty when it is 1 to 65535. The system would
// wrap any other number to a port nobody asked for.
std::string ServerPortProblem(int64_t port);

}  // namespace tarvik::config
