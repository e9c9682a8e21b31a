// A grid request whose client goes away mid-request: its statements must not
// stay running in MariaDB.
#pragma once

#include <string>

#include "pkg/database/database.h"

namespace tarvik::testsupport {

// What happened to a request cut off by its client.
struct ClientLeft {
  bool seen = false;  // a statement naming the table ran for the request
  bool gone = false;  // and it left the server's process list after the close
};

// Locks `table` (qualified) against reads on a connection of `db`'s own, sends
// GET `path` with the session `token` on a raw socket to the server at `port`,
// waits until a statement whose text holds `fragment` waits on the lock, closes
// the socket, and waits until that statement has left the process list while
// the lock is still held (so only a stop can end it).
ClientLeft RequestLeftMidway(database::DB& db, const std::string& table, int port, const std::string& token,
                             const std::string& path, const std::string& fragment);

}  // namespace tarvik::testsupport
