/*
 * Checks a server port against 1 to 65535 and words the refusal with its number.
 */
#include "config/port.h"

#include "pkg/errors/format.h"

namespace tarvik::config {

std::string ServerPortProblem(int64_t port) {
  if (port >= 1 && port <= 65535) return "";
  return fmt::Sprintf("port server (server.port) %d tidak dapat dipakai: harus 1 sampai 65535", port);
}

}  // namespace tarvik::config
