/*
 * Wraps the system's TCP sockets behind one set of calls that behave alike on Winsock and BSD
 * sockets. Listen, Connect and Accept hand out sockets that have gone through Prepare, which makes
 * them non-blocking and keeps them from started programs, so callers wait in Poll and then call
 * Recv or Send. A failed call leaves its code in the thread's error state, which LastError,
 * WouldBlock and SocketErrorText read, so they must run before another system call replaces it.
 * Waker adds a descriptor that can sit in the same poll list, letting another thread end the wait.
 */
#include "pkg/osx/socket.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace tarvik::osx {

namespace {

#ifdef _WIN32
// Winsock is started once for the whole process and never stopped: sockets
// live until the process ends.
void StartSockets() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

int LastError() { return WSAGetLastError(); }

// Not inherited by a program we start (the updater's restart, the browser):
// a child holding the listening socket would keep the port after we end.
void Prepare(Socket s) {
  // FIONBIO takes a non-zero value to switch non-blocking mode on.
  u_long on = 1;
  ioctlsocket(static_cast<SOCKET>(s), FIONBIO, &on);
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
}

std::string ErrorText(int code) {
  wchar_t* msg = nullptr;
  // The system allocates the buffer and stores its address in msg, hence the cast and the
  // LocalFree below. Inserts are ignored because no arguments are passed for placeholders such as
  // %1 in a message.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&msg), 0, nullptr);
  std::string out;
  if (n > 0 && msg) {
    // The first call has no output buffer and only returns the number of UTF-8 bytes needed; the
    // second fills the string. Passing n instead of -1 leaves the terminating zero out of the
    // count.
    int len = WideCharToMultiByte(CP_UTF8, 0, msg, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    out.resize(static_cast<size_t>(len));
    WideCharToMultiByte(CP_UTF8, 0, msg, static_cast<int>(n), out.data(), len, nullptr, nullptr);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  }
  if (msg) LocalFree(msg);
  // A code the system has no text for still gives a usable message, for example "winsock error
  // 12345".
  return out.empty() ? "winsock error " + std::to_string(code) : out;
}
#else
void StartSockets() {}

int LastError() { return errno; }

void Prepare(Socket s) {
  // The current flags are read first so that adding O_NONBLOCK keeps the others; if they cannot be
  // read, nothing is written over them.
  int flags = fcntl(s, F_GETFL, 0);
  if (flags >= 0) fcntl(s, F_SETFL, flags | O_NONBLOCK);
  fcntl(s, F_SETFD, FD_CLOEXEC);
}

std::string ErrorText(int code) { return std::strerror(code); }
#endif

// Returns the numeric address and stores the port in host byte order. A family other than AF_INET6
// is read as IPv4.
std::string AddressText(const sockaddr_storage& a, int* port) {
  // Large enough for either family, and zeroed so that a failed inet_ntop yields an empty string.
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

// Only the two readiness bits can be asked for. Hang-up, error and invalid-handle conditions are
// reported by the system without being requested, so they appear in FromSystem alone.
short ToSystem(short bits) {
  short out = 0;
  if (bits & kPollIn) out |= POLLIN;
  if (bits & kPollOut) out |= POLLOUT;
  return out;
}

short FromSystem(short ev) {
  short out = 0;
  if (ev & POLLIN) out |= kPollIn;
  if (ev & POLLOUT) out |= kPollOut;
  if (ev & POLLHUP) out |= kPollHup;
  if (ev & POLLERR) out |= kPollErr;
  if (ev & POLLNVAL) out |= kPollNval;
  return out;
}

}  // namespace

int Poll(std::vector<PollItem>& items, int ms) {
#ifdef _WIN32
  std::vector<WSAPOLLFD> fds(items.size());
#else
  std::vector<pollfd> fds(items.size());
#endif
  // Entry i of the system array mirrors items[i], which lets the results be copied back by index
  // after the wait.
  for (size_t i = 0; i < items.size(); ++i) {
    fds[i].fd = static_cast<decltype(fds[i].fd)>(items[i].s);
    fds[i].events = ToSystem(items[i].events);
    fds[i].revents = 0;
  }
#ifdef _WIN32
  int n = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), ms);
#else
  int n;
  do n = ::poll(fds.data(), fds.size(), ms);
  while (n < 0 && errno == EINTR);
#endif
  // After a time-out or a failure every revents is cleared, so a caller reusing the list cannot
  // act on bits from an earlier round.
  for (size_t i = 0; i < items.size(); ++i) items[i].revents = n > 0 ? FromSystem(fds[i].revents) : 0;
  return n;
}

int Poll(PollItem& item, int ms) {
  // The list overload works on a copy, so the result bits have to be carried back into the
  // caller's item.
  std::vector<PollItem> one{item};
  int n = Poll(one, ms);
  item.revents = one[0].revents;
  return n;
}

Socket Listen(const std::string& host, int port, std::string* err) {
  StartSockets();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICHOST makes a host name fail here instead of starting a name lookup that could block.
  // AI_PASSIVE matters only for a null host.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
  addrinfo* res = nullptr;
  std::string service = std::to_string(port);
  if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &res); rc != 0) {
    *err = gai_strerror(rc);
    return kNoSocket;
  }
  Socket s = static_cast<Socket>(socket(res->ai_family, res->ai_socktype, res->ai_protocol));
  if (s == kNoSocket) {
    *err = ErrorText(LastError());
    freeaddrinfo(res);
    return kNoSocket;
  }
  int yes = 1;
  const char* on = reinterpret_cast<const char*>(&yes);
#ifdef _WIN32
  // SO_REUSEADDR would let a second server take the port on Windows; exclusive
  // use makes its bind fail, as a taken port does on Linux.
  setsockopt(static_cast<SOCKET>(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, on, sizeof yes);
#else
  // Not SO_REUSEPORT: a second server on the same port must fail to start.
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, on, sizeof yes);
#endif
  // Set before bind, where it takes effect: listening on "::" then leaves the IPv4 side of the
  // port to a separate socket.
  if (res->ai_family == AF_INET6) setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, on, sizeof yes);
  if (bind(s, res->ai_addr, static_cast<int>(res->ai_addrlen)) != 0 || listen(s, SOMAXCONN) != 0) {
    *err = ErrorText(LastError());
    // The error text is taken before this call, since closing may replace the thread's error code.
    CloseSocket(s);
    freeaddrinfo(res);
    return kNoSocket;
  }
  freeaddrinfo(res);
  // With a non-blocking listener, Accept returns kNoneWaiting instead of hanging when a polled
  // connection has vanished in the meantime.
  Prepare(s);
  return s;
}

Socket Connect(const std::string& host, int port, int ms, std::string* err) {
  StartSockets();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* res = nullptr;
  if (int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res); rc != 0) {
    *err = gai_strerror(rc);
    return kNoSocket;
  }
  Socket s = static_cast<Socket>(socket(res->ai_family, res->ai_socktype, res->ai_protocol));
  if (s == kNoSocket) {
    *err = ErrorText(LastError());
    freeaddrinfo(res);
    return kNoSocket;
  }
  // Must come before connect: a blocking connect would wait for the system's own time-out and
  // ignore ms.
  Prepare(s);
  int rc = connect(s, res->ai_addr, static_cast<int>(res->ai_addrlen));
  freeaddrinfo(res);
  // Shared exit for failures after the socket exists. The reason arrives as finished text, so
  // closing the socket cannot disturb it.
  auto fail = [&](const std::string& why) {
    *err = why;
    CloseSocket(s);
    return kNoSocket;
  };
  // The connection may complete at once, in which case there is nothing to wait for.
  if (rc == 0) return s;
  const int e = LastError();
#ifdef _WIN32
  if (e != WSAEWOULDBLOCK) return fail(ErrorText(e));
  // select, not WSAPoll: WSAPoll does not report a refused connection on some
  // Windows versions and would wait out the whole time.
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(static_cast<SOCKET>(s), &writable);
  FD_SET(static_cast<SOCKET>(s), &failed);
  // Splits milliseconds into seconds and microseconds: 2500 becomes 2 s and 500000 µs.
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  // Winsock ignores the first argument. A failed connection attempt shows up in the `failed` set,
  // a successful one in `writable`.
  int n = select(0, nullptr, &writable, &failed, &tv);
#else
  if (e != EINPROGRESS) return fail(ErrorText(e));
  pollfd p{s, POLLOUT, 0};
  int n;
  do n = ::poll(&p, 1, ms);
  while (n < 0 && errno == EINTR);
#endif
  if (n == 0) return fail("waktu habis");
  if (n < 0) return fail(ErrorText(LastError()));
  // Being ready only means that the attempt has ended. SO_ERROR holds its outcome: 0 when
  // connected, otherwise the code of the failure, such as a refused connection.
  int so_error = 0;
  socklen_t len = sizeof so_error;
  getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &len);
  if (so_error != 0) return fail(ErrorText(so_error));
  return s;
}

// Useful after Listen with port 0, when the system has picked the port.
int LocalPort(Socket s) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  int port = 0;
  AddressText(a, &port);
  return port;
}

AcceptResult Accept(Socket listener, Accepted* out) {
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  Socket s = static_cast<Socket>(accept(listener, reinterpret_cast<sockaddr*>(&peer), &len));
  if (s == kNoSocket) {
    int e = LastError();
#ifdef _WIN32
    // Running out of handles is kept apart from other failures, so that a caller can react to it
    // differently, for instance by freeing handles before it tries again.
    if (e == WSAEMFILE || e == WSAENOBUFS) return AcceptResult::kOutOfHandles;
    return e == WSAEWOULDBLOCK ? AcceptResult::kNoneWaiting : AcceptResult::kFailed;
#else
    if (e == EMFILE || e == ENFILE) return AcceptResult::kOutOfHandles;
    return e == EAGAIN || e == EWOULDBLOCK ? AcceptResult::kNoneWaiting : AcceptResult::kFailed;
#endif
  }
  // Needed for each accepted socket, because on Linux it does not inherit the listener's
  // non-blocking or close-on-exec flags.
  Prepare(s);
  int yes = 1;
  // Turns off the delay that gathers small writes, so a short reply leaves at once.
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
  out->s = s;
  out->peer_ip = AddressText(peer, &out->peer_port);
  sockaddr_storage local{};
  // The length is both input and output; accept has overwritten it with the peer's address size,
  // so it is reset to the full buffer.
  len = sizeof local;
  // If this fails the connection is still accepted, and the local fields keep what they held
  // before.
  if (getsockname(s, reinterpret_cast<sockaddr*>(&local), &len) == 0)
    out->local_ip = AddressText(local, &out->local_port);
  return AcceptResult::kAccepted;
}

// Returns 0 when the peer has ended its sending side. A call interrupted by a signal is repeated
// here, so callers do not see that case on Linux.
long Recv(Socket s, char* buf, size_t len) {
  for (;;) {
    long n = recv(s, buf, static_cast<int>(len), 0);
#ifndef _WIN32
    if (n < 0 && errno == EINTR) continue;
#endif
    return n;
  }
}

long Send(Socket s, const char* buf, size_t len) {
#ifdef _WIN32
  // Winsock takes an int length, so one call offers at most 1 GiB (1 << 30). The result may be
  // less than len, and the caller continues from there.
  return send(s, buf, static_cast<int>(std::min<size_t>(len, 1 << 30)), 0);
#else
  for (;;) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE,
    // which would end the process by default.
    long n = send(s, buf, len, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
#endif
}

bool WouldBlock() {
#ifdef _WIN32
  int e = WSAGetLastError();
  return e == WSAEWOULDBLOCK || e == WSAEINTR;
#else
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
#endif
}

// Peeks at one byte without removing it, so a later Recv still gets it. A result of 0 is the
// peer's end of stream; a negative one means connected only if the call would merely have had to
// wait.
bool PeerConnected(Socket s) {
  char c;
#ifdef _WIN32
  // The socket is non-blocking already (Accept).
  int n = recv(s, &c, 1, MSG_PEEK);
#else
  ssize_t n = recv(s, &c, 1, MSG_PEEK | MSG_DONTWAIT);
#endif
  if (n > 0) return true;
  if (n == 0) return false;
  return WouldBlock();
}

void ShutdownSocket(std::intptr_t socket) {
#ifdef _WIN32
  ::shutdown(static_cast<SOCKET>(socket), SD_BOTH);
#else
  ::shutdown(static_cast<int>(socket), SHUT_RDWR);
#endif
}

#ifdef _WIN32
// Only the sending direction ends; data from the peer can still be read until the socket is
// closed.
void ShutdownSend(Socket s) { shutdown(s, SD_SEND); }
void ShutdownBoth(Socket s) { shutdown(s, SD_BOTH); }
void CloseSocket(Socket s) { closesocket(s); }
#else
void ShutdownSend(Socket s) { shutdown(s, SHUT_WR); }
void ShutdownBoth(Socket s) { shutdown(s, SHUT_RDWR); }
void CloseSocket(Socket s) { close(s); }
#endif

std::string SocketErrorText() { return ErrorText(LastError()); }

Waker::~Waker() {
  if (read_ != kNoSocket) CloseSocket(read_);
  // On Windows both members hold the same socket, which must be closed only once.
  if (write_ != kNoSocket && write_ != read_) CloseSocket(write_);
}

bool Waker::Open(std::string* err) {
#ifdef _WIN32
  // WSAPoll waits on sockets only, so the wake is a datagram the socket sends
  // to its own loopback address.
  StartSockets();
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    *err = ErrorText(LastError());
    return false;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof a;
  // Binding with port 0 lets the system choose a port, getsockname reads it back into `a`, and
  // connecting to that address lets Wake use plain send. A connected datagram socket also drops
  // datagrams from other senders.
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
      connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    *err = ErrorText(LastError());
    closesocket(s);
    return false;
  }
  Prepare(s);
  read_ = write_ = s;
#else
  int fds[2];
  if (pipe(fds) != 0) {
    *err = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  // Both ends must be non-blocking: the read end so that Drain stops when the pipe is empty, the
  // write end so that Wake never hangs on a full one.
  Prepare(fds[0]);
  Prepare(fds[1]);
  read_ = fds[0];
  write_ = fds[1];
#endif
  return true;
}

void Waker::Wake() {
  char b = 1;
#ifdef _WIN32
  send(write_, &b, 1, 0);
#else
  // A full pipe already holds a wake-up; the poll wakes at its next round in any case.
  (void)!write(write_, &b, 1);
#endif
}

void Waker::Drain() {
  char scratch[256];
#ifdef _WIN32
  while (recv(read_, scratch, sizeof scratch, 0) > 0) {
  }
#else
  // Wakes pile up as single bytes, so one pass clears many: 600 pending bytes take reads of 256,
  // 256 and 88, then a failing read on the empty pipe ends the loop.
  while (read(read_, scratch, sizeof scratch) > 0) {
  }
#endif
}

void RaiseHandleLimit() {
#ifndef _WIN32
  rlimit rl{};
  // Nothing to do when the soft limit already equals the hard one. A process may raise its soft
  // limit up to the hard limit without special rights.
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur >= rl.rlim_max) return;
  rl.rlim_cur = rl.rlim_max;
  setrlimit(RLIMIT_NOFILE, &rl);
#endif
}

Socket SelectableSocket(Socket s, Socket spare) {
#ifdef _WIN32
  (void)spare;
  return s;
#else
  // An fd_set is a bit array indexed by descriptor number, so a number of FD_SETSIZE or more would
  // fall outside it. With a size of 1024, 1023 is passed through and 1024 is replaced by `spare`.
  return s < FD_SETSIZE ? s : spare;
#endif
}

}  // namespace tarvik::osx
