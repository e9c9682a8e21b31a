// The listening side of the HTTP server: accepts connections on IPv4 and IPv6
// and waits, on one thread, until a connection has sent a whole request line
// and header block. Only then does a worker see it, so a silent or slow
// client costs a socket, never a worker.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pkg/errors/error.h"
#include "pkg/osx/socket.h"

namespace tarvik::http {

// One client connection. Owned by the listener while it waits for a request,
// by one worker while a request is served.
struct Conn {
  ~Conn();
  osx::Socket fd = osx::kNoSocket;
  std::string peer_ip;  // "127.0.0.1", "::1"
  int peer_port = 0;
  std::string local_ip;
  int local_port = 0;
  std::string buf;  // bytes received; those from pos on are not consumed yet
  size_t pos = 0;
  size_t served = 0;  // requests answered on this connection
  // A refused request's body is still arriving: the reply is sent, and the rest
  // is read and dropped for a short while before closing, so that the client
  // reads the reply instead of a reset connection.
  bool draining = false;
};

struct ListenerOptions {
  std::string host = "0.0.0.0";  // "0.0.0.0" also listens on "::", "127.0.0.1" also on "::1"
  int port = 0;                  // 0: any free port
  // A connection whose request line and headers are not complete this long
  // after it was opened (or after its previous reply) is closed.
  std::chrono::milliseconds header_timeout{30'000};
  size_t max_header_bytes = 64 * 1024;
};

// Thread-safe: Return and Stop may be called from any thread while Run runs.
class Listener {
 public:
  explicit Listener(ListenerOptions opts);
  ~Listener();

  // Binds the sockets. Fails when the first address cannot be bound (port
  // taken); an IPv6 twin that cannot be bound (no IPv6 on the machine) is left out.
  Status Bind();
  int Port() const { return port_; }
  // A listening socket, for code that needs some valid socket while serving.
  osx::Socket AnySocket() const;

  using Ready = std::function<void(std::unique_ptr<Conn>)>;
  // Serves until Stop: ready() runs on this thread for each connection whose
  // request line and headers have arrived, and takes it over.
  void Run(const Ready& ready);
  // Gives back a kept-alive connection to wait for its next request, or a
  // draining one to close softly.
  void Return(std::unique_ptr<Conn> c);
  // Closes the listening sockets and every waiting connection; Run returns.
  void Stop();

 private:
  struct Waiting;
  void Wake();
  // Admits the connections given back since the last round; false once stopping.
  bool TakeReturned(std::vector<Waiting>& waiting, const Ready& ready);
  void Admit(std::unique_ptr<Conn> c, std::vector<Waiting>& waiting, const Ready& ready);
  std::chrono::milliseconds FillPollList(const std::vector<Waiting>& waiting, std::vector<osx::PollItem>& fds) const;
  void ReadWaiting(std::vector<Waiting>& waiting, const std::vector<osx::PollItem>& fds, const Ready& ready);
  void AcceptNew(std::vector<Waiting>& waiting, const std::vector<osx::PollItem>& fds);
  void AcceptAll(osx::Socket listen_fd, std::vector<Waiting>& waiting);

  ListenerOptions opts_;
  std::vector<osx::Socket> listen_fds_;
  int port_ = 0;
  osx::Waker wake_;
  std::mutex mu_;
  std::vector<std::unique_ptr<Conn>> returned_;
  bool stopping_ = false;
};

// True when a complete header block ("\r\n\r\n", or "\n\n" from a lax client)
// ends within buf.
bool HeaderBlockComplete(const std::string& buf);

}  // namespace tarvik::http
