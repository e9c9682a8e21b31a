// The HTTP server: listens on one port and hands every request to the root
// handler (the web UI server in front of the API router).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <memory>

#include "pkg/httpapi/api.h"
#include "pkg/errors/error.h"

namespace tarvik::http {

struct ServerOptions {
  std::string host = "0.0.0.0";  // every interface, IPv6 too where the machine has it
  int port = 44593;
  // A connection must send its request line and headers within header_timeout;
  // until then it holds no worker. The long time-outs apply once a request has
  // been accepted (its body, its reply).
  std::chrono::seconds header_timeout{30};
  std::chrono::seconds read_timeout{30 * 60};
  // A body must keep arriving: past body_grace, at least body_min_rate bytes a
  // second on average since it began (a 1 MiB body may take 10 s + 64 s).
  // Slower, it is cut (408 "02") and the connection closed.
  std::chrono::seconds body_grace{10};
  size_t body_min_rate = size_t(16) << 10;
  // Bodies read at once; a request beyond it is answered 503 "99" without its
  // body being read, so slow senders cannot hold every worker.
  size_t max_body_readers = 128;
  std::chrono::seconds write_timeout{30 * 60};
  // No body held in memory above this size is read, whatever body_limit says:
  // 413 "02".
  size_t max_body_bytes = size_t(128) << 20;
  // The same for multipart bodies, whose file parts above spool_threshold bytes
  // go to a private temporary file in spool_dir (empty: the "tmp" folder of the
  // upload base). Their text fields still count against max_body_bytes.
  uint64_t max_spooled_bytes = uint64_t(64) << 30;
  size_t spool_threshold = size_t(1) << 20;
  std::string spool_dir;
  // A multipart body of more parts is refused (413 "02") as its next part
  // begins: every part costs its bookkeeping, an empty one included.
  size_t max_form_parts = 64;
  // Asked with the request line and headers only, before any body byte is read:
  // the most body bytes the request may send (a larger one answers 413 "02"), or
  // 0 when the request is refused as it stands (no route, no session). A refused
  // request is answered by the root handler without its body, and the
  // connection closes. Unset: max_body_bytes for every request.
  std::function<size_t(Request&)> body_limit;
  // Called with the bound port once it is this server's own, before the first
  // request is served: what says the server runs (its banner, the setup code)
  // waits for it.
  std::function<void(int port)> on_listening;
  // Long requests (progress streams, downloads, patch runs) each hold a worker;
  // the pool grows up to max_workers so /api/health always finds one.
  size_t min_workers = 8;
  size_t max_workers = 1024;
  // Streamed replies (progress events) hold a worker each: at most max_streams
  // at once, max_streams_per_session of one session (or one address without
  // one), each ended after max_stream_time; the client opens a new one. The rest
  // of the pool stays for health, login and the other routes.
  size_t max_streams = 256;
  size_t max_streams_per_session = 8;
  std::chrono::seconds max_stream_time{10 * 60};
  // How long a busy port is tried again before giving up: a restarted program
  // starts while the old one still holds the port for a moment.
  std::chrono::milliseconds bind_retry{0};
};

// Thread-safe: Shutdown may be called from another thread while it serves.
class Server {
 public:
  Server(ServerOptions opts, Handler root);
  ~Server();

  // Binds and serves until Shutdown. Returns an error when it cannot listen
  // (port taken, access refused); returns success after Shutdown.
  Status ListenAndServe();

  // Stops accepting, closes idle connections and waits for requests in progress.
  // Fails with "context deadline exceeded" when they are not done in time.
  Status Shutdown(std::chrono::milliseconds deadline);

  // The port actually bound (useful when opts.port is 0 in tests); 0 before bind.
  int BoundPort() const;
  bool IsRunning() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarvik::http
