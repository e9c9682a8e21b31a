/*
 * Accepts connections and holds them until a request header has arrived, then hands them to the
 * ready callback. Run is a single loop: take back returned connections, poll, read the waiting
 * ones, accept new ones. Return and Stop reach it from outside by changing state under the mutex
 * and waking the poll. Bind must succeed before Run. A connection is held by a unique_ptr, so
 * dropping it closes its socket.
 */
#include "internal/delivery/http/listener.h"

#include <algorithm>
#include <cstring>

#include "pkg/osx/socket.h"

namespace tarvik::http {

namespace {

using Clock = std::chrono::steady_clock;

// How long a refused request's remaining body is read and dropped.
constexpr auto kDrainTime = std::chrono::seconds(2);

// The addresses to listen on: the configured one, and its IPv6 twin.
std::vector<std::string> Addresses(const std::string& host) {
  if (host.empty() || host == "0.0.0.0") return {"0.0.0.0", "::"};
  if (host == "127.0.0.1" || host == "localhost") return {"127.0.0.1", "::1"};
  return {host};
}

enum class Arrival { kPartial, kComplete, kClosed };

// Reads what arrived on a waiting connection. A draining connection's bytes
// are read only to be dropped.
Arrival ReceiveHeader(Conn& c, short events, size_t max_header_bytes, char* scratch, size_t size) {
  if (!(events & (osx::kPollIn | osx::kPollHup | osx::kPollErr))) return Arrival::kPartial;
  long got = osx::Recv(c.fd, scratch, size);
  if (got == 0 || (got < 0 && !osx::WouldBlock())) return Arrival::kClosed;
  if (got < 0 || c.draining) return Arrival::kPartial;
  c.buf.append(scratch, static_cast<size_t>(got));
  // The end of the header is looked for before the size, and only bytes from pos on count: with
  // 5,000 in buf and pos at 4,000, 1,000 are held against the limit.
  if (HeaderBlockComplete(c.buf.substr(c.pos))) return Arrival::kComplete;
  if (c.buf.size() - c.pos > max_header_bytes) return Arrival::kClosed;
  return Arrival::kPartial;
}

}  // namespace

Conn::~Conn() {
  if (fd != osx::kNoSocket) {
    osx::ShutdownBoth(fd);
    osx::CloseSocket(fd);
  }
}

bool HeaderBlockComplete(const std::string& buf) {
  return buf.find("\r\n\r\n") != std::string::npos || buf.find("\n\n") != std::string::npos;
}

struct Listener::Waiting {
  std::unique_ptr<Conn> c;
  Clock::time_point deadline;
};

Listener::Listener(ListenerOptions opts) : opts_(std::move(opts)) {}

Listener::~Listener() {
  for (osx::Socket fd : listen_fds_) osx::CloseSocket(fd);
}

osx::Socket Listener::AnySocket() const { return listen_fds_.empty() ? osx::kNoSocket : listen_fds_.front(); }

Status Listener::Bind() {
  // Idle connections each hold a descriptor; the usual soft limit of 1,024
  // would let a thousand silent clients shut everyone else out.
  osx::RaiseHandleLimit();
  if (std::string err; !wake_.Open(&err)) return Fail(err);
  auto addrs = Addresses(opts_.host);
  int port = opts_.port;
  for (size_t i = 0; i < addrs.size(); ++i) {
    std::string err;
    osx::Socket fd = osx::Listen(addrs[i], port, &err);
    if (fd == osx::kNoSocket) {
      if (i == 0) return Fail("listen tcp " + opts_.host + ":" + std::to_string(port) + ": bind: " + err);
      continue;  // no IPv6 here, or its twin address is taken by another program
    }
    // With port 0 the system picks one, and the twin must use the same: if the first gets 51234,
    // the second asks for 51234.
    if (i == 0) port = osx::LocalPort(fd);
    listen_fds_.push_back(fd);
  }
  port_ = port;
  return {};
}

void Listener::Wake() { wake_.Wake(); }

void Listener::Return(std::unique_ptr<Conn> c) {
  std::lock_guard lock(mu_);
  if (stopping_) return;  // closed by c's destructor
  returned_.push_back(std::move(c));
  Wake();
}

void Listener::Stop() {
  {
    // The flag is set before the wake; the other way round the loop could wake, see no stop and go
    // back to waiting.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  Wake();
}

void Listener::Run(const Ready& ready) {
  std::vector<Waiting> waiting;
  std::vector<osx::PollItem> fds;
  // The order matters: ReadWaiting finds a connection's poll result by its position, so waiting
  // must not change between FillPollList and ReadWaiting. New connections join only after that.
  while (TakeReturned(waiting, ready)) {
    auto wait = FillPollList(waiting, fds);
    int n = osx::Poll(fds, static_cast<int>(wait.count()));
    if (n < 0) break;
    if (fds[0].revents & osx::kPollIn) wake_.Drain();
    ReadWaiting(waiting, fds, ready);
    AcceptNew(waiting, fds);
  }

  waiting.clear();
  for (osx::Socket fd : listen_fds_) osx::CloseSocket(fd);
  // Cleared so that the destructor does not close the same descriptors again, by then perhaps
  // reused.
  listen_fds_.clear();
}

bool Listener::TakeReturned(std::vector<Waiting>& waiting, const Ready& ready) {
  std::vector<std::unique_ptr<Conn>> back;
  {
    std::lock_guard lock(mu_);
    if (stopping_) return false;
    // Swapped out so the lock is released before Admit, which may call ready; a ready that called
    // Return would otherwise block on the same mutex.
    back.swap(returned_);
  }
  for (auto& c : back) Admit(std::move(c), waiting, ready);
  return true;
}

void Listener::Admit(std::unique_ptr<Conn> c, std::vector<Waiting>& waiting, const Ready& ready) {
  if (c->draining) {
    // Sending is shut so the client sees the end of the reply, while its remaining bytes are still
    // read: closing with unread data can make TCP reset the connection and lose the reply.
    osx::ShutdownSend(c->fd);
    waiting.push_back({std::move(c), Clock::now() + kDrainTime});
    return;
  }
  if (c->pos >= c->buf.size()) {
    c->buf.clear();
    c->pos = 0;
  }
  // buf may already hold the next request, sent along with the last one. It must be handed on now,
  // since poll does not report bytes that were read earlier.
  if (HeaderBlockComplete(c->buf.substr(c->pos))) return ready(std::move(c));
  waiting.push_back({std::move(c), Clock::now() + opts_.header_timeout});
}

// The waker first, then the listening sockets, then the waiting connections;
// the wait ends at the nearest deadline.
std::chrono::milliseconds Listener::FillPollList(const std::vector<Waiting>& waiting,
                                                 std::vector<osx::PollItem>& fds) const {
  fds.clear();
  fds.push_back({wake_.ReadSide(), osx::kPollIn, 0});
  for (osx::Socket fd : listen_fds_) fds.push_back({fd, osx::kPollIn, 0});
  auto now = Clock::now();
  auto wait = std::chrono::milliseconds(1000);
  for (const auto& w : waiting) {
    fds.push_back({w.c->fd, osx::kPollIn, 0});
    // The cast cuts off fractions, so 1 ms is added: 0.4 ms left waits 1 ms instead of spinning at
    // 0. A deadline 5 ms past gives -4, raised to 0 below.
    wait = std::min(
        wait, std::chrono::duration_cast<std::chrono::milliseconds>(w.deadline - now) + std::chrono::milliseconds(1));
  }
  if (wait.count() < 0) wait = std::chrono::milliseconds(0);
  return wait;
}

void Listener::ReadWaiting(std::vector<Waiting>& waiting, const std::vector<osx::PollItem>& fds, const Ready& ready) {
  char scratch[16 * 1024];
  // Poll results start with the waker and the listening sockets: with two of those, waiting[0] is
  // at index 3.
  const size_t first = 1 + listen_fds_.size();
  const auto now = Clock::now();
  for (size_t i = 0; i < waiting.size(); ++i) {
    auto& w = waiting[i];
    const Arrival got = ReceiveHeader(*w.c, fds[first + i].revents, opts_.max_header_bytes, scratch, sizeof scratch);
    if (got == Arrival::kComplete) {
      ready(std::move(w.c));
      continue;
    }
    // The deadline is set on admission and not moved by arriving bytes, so a client sending one
    // byte at a time is still dropped. A header completed in this pass wins over it.
    if (got == Arrival::kClosed || now >= w.deadline) w.c.reset();
  }
  std::erase_if(waiting, [](const Waiting& w) { return !w.c; });
}

void Listener::AcceptNew(std::vector<Waiting>& waiting, const std::vector<osx::PollItem>& fds) {
  for (size_t l = 0; l < listen_fds_.size(); ++l)
    if (fds[1 + l].revents & osx::kPollIn) AcceptAll(listen_fds_[l], waiting);
}

void Listener::AcceptAll(osx::Socket listen_fd, std::vector<Waiting>& waiting) {
  while (true) {
    osx::Accepted got;
    auto r = osx::Accept(listen_fd, &got);
    // With nothing left to drop, kOutOfHandles falls to the return below, and accepting is tried
    // again after a later poll.
    if (r == osx::AcceptResult::kOutOfHandles && !waiting.empty()) {
      // Out of descriptors: the connection waiting longest for its
      // request makes room for the new one.
      auto oldest = std::min_element(waiting.begin(), waiting.end(),
                                     [](const Waiting& a, const Waiting& b) { return a.deadline < b.deadline; });
      waiting.erase(oldest);
      continue;
    }
    if (r != osx::AcceptResult::kAccepted) return;
    auto c = std::make_unique<Conn>();
    c->fd = got.s;
    c->peer_ip = std::move(got.peer_ip);
    c->peer_port = got.peer_port;
    c->local_ip = std::move(got.local_ip);
    c->local_port = got.local_port;
    waiting.push_back({std::move(c), Clock::now() + opts_.header_timeout});
  }
}

}  // namespace tarvik::http
