/*
 * Holds a write lock so that the request's read stalls at a known point, then drops the socket and
 * records what the process list shows.
 */
#include "tests/support/client_leaves.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/testdb.h"

namespace tarvik::testsupport {

ClientLeft RequestLeftMidway(database::DB& db, const std::string& table, int port, const std::string& token,
                             const std::string& path, const std::string& fragment) {
  ClientLeft out;
  auto locker = db.Acquire();
  if (!locker || !(*locker)->Exec("LOCK TABLES " + table + " WRITE")) return out;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token + "\r\n\r\n";
  // MSG_NOSIGNAL turns a peer's early close into a failed send instead of a SIGPIPE that would end
  // the test process.
  bool sent = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size());
  out.seen = sent && StatementSeen(db, fragment);
  close(fd);
  // A statement missing from the list proves nothing unless it was there before, so `gone` stays
  // false without `seen`.
  out.gone = out.seen && StatementGone(db, fragment);
  (void)(*locker)->Exec("UNLOCK TABLES");
  return out;
}

}  // namespace tarvik::testsupport
