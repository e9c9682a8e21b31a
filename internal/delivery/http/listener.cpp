#include "internal/delivery/http/listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarvik::http {

namespace {

using Clock = std::chrono::steady_clock;

// How long a refused request's remaining body is read and dropped.
constexpr auto kDrainTime = std::chrono::seconds(2);

void SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
}

std::string AddressText(const sockaddr_storage& a, int* port) {
  char text[INET6_ADDRSTRLEN] = {0};
  if (a.ss_family == AF_INET6) {
    const auto* s6 = reinterpret_cast<const sockaddr_in6*>(&a);
    inet_ntop(AF_INET6, &s6->sin6_addr, text, sizeof text);
    *port = ntohs(s6->sin6_port);
  } else {
    const auto* s4 = reinterpret_cast<const sockaddr_in*>(&a);
    inet_ntop(AF_INET, &s4->sin_addr, text, sizeof text);
    *port = ntohs(s4->sin_port);
  }
  return text;
}

// Idle connections each hold a descriptor; the usual soft limit of 1,024 would
// let a thousand silent clients shut everyone else out.
void RaiseDescriptorLimit() {
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur >= rl.rlim_max) return;
  rl.rlim_cur = rl.rlim_max;
  setrlimit(RLIMIT_NOFILE, &rl);
}

// The addresses to listen on: the configured one, and its IPv6 twin.
std::vector<std::string> Addresses(const std::string& host) {
  if (host.empty() || host == "0.0.0.0") return {"0.0.0.0", "::"};
  if (host == "127.0.0.1" || host == "localhost") return {"127.0.0.1", "::1"};
  return {host};
}

int BindOne(const std::string& host, int port, std::string* err) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
  addrinfo* res = nullptr;
  std::string service = std::to_string(port);
  if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &res); rc != 0) {
    *err = gai_strerror(rc);
    return -1;
  }
  int fd = socket(res->ai_family, res->ai_socktype, res->ai_protocol);
  if (fd < 0) {
    *err = std::strerror(errno);
    freeaddrinfo(res);
    return -1;
  }
  int yes = 1;
  // Not SO_REUSEPORT: a second server on the same port must fail to start.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (res->ai_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
  if (bind(fd, res->ai_addr, res->ai_addrlen) != 0 || listen(fd, SOMAXCONN) != 0) {
    *err = std::strerror(errno);
    close(fd);
    freeaddrinfo(res);
    return -1;
  }
  freeaddrinfo(res);
  SetNonBlocking(fd);
  return fd;
}

int BoundPort(int fd) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  int port = 0;
  AddressText(a, &port);
  return port;
}

}  // namespace

Conn::~Conn() {
  if (fd >= 0) {
    shutdown(fd, SHUT_RDWR);
    close(fd);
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
  for (int fd : listen_fds_) close(fd);
  for (int fd : wake_)
    if (fd >= 0) close(fd);
}

int Listener::AnySocket() const { return listen_fds_.empty() ? -1 : listen_fds_.front(); }

Status Listener::Bind() {
  RaiseDescriptorLimit();
  if (pipe(wake_) != 0) return Fail(std::string("pipe: ") + std::strerror(errno));
  SetNonBlocking(wake_[0]);
  SetNonBlocking(wake_[1]);
  auto addrs = Addresses(opts_.host);
  int port = opts_.port;
  for (size_t i = 0; i < addrs.size(); ++i) {
    std::string err;
    int fd = BindOne(addrs[i], port, &err);
    if (fd < 0) {
      if (i == 0) return Fail("listen tcp " + opts_.host + ":" + std::to_string(port) + ": bind: " + err);
      continue;  // no IPv6 here, or its twin address is taken by another program
    }
    if (i == 0) port = BoundPort(fd);
    listen_fds_.push_back(fd);
  }
  port_ = port;
  return {};
}

void Listener::Wake() {
  char b = 1;
  (void)!write(wake_[1], &b, 1);
}

void Listener::Return(std::unique_ptr<Conn> c) {
  std::lock_guard lock(mu_);
  if (stopping_) return;  // closed by c's destructor
  returned_.push_back(std::move(c));
  Wake();
}

void Listener::Stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  Wake();
}

void Listener::Run(const std::function<void(std::unique_ptr<Conn>)>& ready) {
  std::vector<Waiting> waiting;
  std::vector<pollfd> fds;
  char scratch[16 * 1024];

  auto admit = [&](std::unique_ptr<Conn> c) {
    if (c->draining) {
      shutdown(c->fd, SHUT_WR);
      waiting.push_back({std::move(c), Clock::now() + kDrainTime});
      return;
    }
    if (c->pos >= c->buf.size()) {
      c->buf.clear();
      c->pos = 0;
    }
    if (HeaderBlockComplete(c->buf.substr(c->pos))) return ready(std::move(c));
    waiting.push_back({std::move(c), Clock::now() + opts_.header_timeout});
  };

  while (true) {
    std::vector<std::unique_ptr<Conn>> back;
    {
      std::lock_guard lock(mu_);
      if (stopping_) break;
      back.swap(returned_);
    }
    for (auto& c : back) admit(std::move(c));

    fds.clear();
    fds.push_back({wake_[0], POLLIN, 0});
    for (int fd : listen_fds_) fds.push_back({fd, POLLIN, 0});
    size_t first = fds.size();
    auto now = Clock::now();
    auto wait = std::chrono::milliseconds(1000);
    for (const auto& w : waiting) {
      fds.push_back({w.c->fd, POLLIN, 0});
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(w.deadline - now) +
                                std::chrono::milliseconds(1));
    }
    if (wait.count() < 0) wait = std::chrono::milliseconds(0);
    int n = poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
    if (n < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN)
      while (read(wake_[0], scratch, sizeof scratch) > 0) {
      }

    // Data on waiting connections.
    now = Clock::now();
    for (size_t i = 0; i < waiting.size(); ++i) {
      auto& w = waiting[i];
      short ev = fds[first + i].revents;
      bool drop = false;
      if (ev & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t got = recv(w.c->fd, scratch, sizeof scratch, 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
          drop = true;
        } else if (got > 0 && !w.c->draining) {
          w.c->buf.append(scratch, static_cast<size_t>(got));
          if (HeaderBlockComplete(w.c->buf.substr(w.c->pos))) {
            ready(std::move(w.c));
            continue;
          }
          if (w.c->buf.size() - w.c->pos > opts_.max_header_bytes) drop = true;
        }
      }
      if (drop || now >= w.deadline) w.c.reset();
    }
    std::erase_if(waiting, [](const Waiting& w) { return !w.c; });

    // New connections.
    for (size_t l = 0; l < listen_fds_.size(); ++l) {
      if (!(fds[1 + l].revents & POLLIN)) continue;
      while (true) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        int fd = accept(listen_fds_[l], reinterpret_cast<sockaddr*>(&peer), &len);
        if (fd < 0) {
          if ((errno == EMFILE || errno == ENFILE) && !waiting.empty()) {
            // Out of descriptors: the connection waiting longest for its
            // request makes room for the new one.
            auto oldest = std::min_element(waiting.begin(), waiting.end(), [](const Waiting& a, const Waiting& b) {
              return a.deadline < b.deadline;
            });
            waiting.erase(oldest);
            continue;
          }
          break;
        }
        SetNonBlocking(fd);
        int yes = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        auto c = std::make_unique<Conn>();
        c->fd = fd;
        c->peer_ip = AddressText(peer, &c->peer_port);
        sockaddr_storage local{};
        len = sizeof local;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0)
          c->local_ip = AddressText(local, &c->local_port);
        waiting.push_back({std::move(c), Clock::now() + opts_.header_timeout});
      }
    }
  }

  waiting.clear();
  for (int fd : listen_fds_) close(fd);
  listen_fds_.clear();
}

}  // namespace tarvik::http
