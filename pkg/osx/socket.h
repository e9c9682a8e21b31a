// TCP sockets as the HTTP listener and its workers use them: non-blocking,
// never inherited by a started program, polled together. BSD sockets on Linux,
// Winsock on Windows (started once, on first use).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvik::osx {

#ifdef _WIN32
using Socket = std::uintptr_t;  // SOCKET
inline constexpr Socket kNoSocket = ~Socket(0);
#else
using Socket = int;
inline constexpr Socket kNoSocket = -1;
#endif

// What a poll waits for and what it found (several may be set).
enum PollBits : short { kPollIn = 1, kPollOut = 2, kPollHup = 4, kPollErr = 8, kPollNval = 16 };

struct PollItem {
  Socket s = kNoSocket;
  short events = 0;   // kPollIn and/or kPollOut
  short revents = 0;  // set by Poll
};

// Waits up to ms (negative: without limit) until one of the items is ready.
// Returns how many are, 0 on time-out, -1 on failure; a signal does not end
// the wait.
int Poll(std::vector<PollItem>& items, int ms);
int Poll(PollItem& item, int ms);

// Binds a listening socket on a numeric address ("0.0.0.0", "::1", …) and port
// (0: any). An IPv6 socket takes IPv6 only. A second program on a port taken is
// refused (never a shared port). kNoSocket with *err set on failure.
Socket Listen(const std::string& host, int port, std::string* err);
// Connects to a numeric address and port within `ms` milliseconds: a
// non-blocking socket, never inherited by a started program. kNoSocket with
// *err set when nothing takes the connection in time.
Socket Connect(const std::string& host, int port, int ms, std::string* err);
// The port a socket is bound to; 0 when unknown.
int LocalPort(Socket s);

// Outcome of Accept.
enum class AcceptResult { kAccepted, kNoneWaiting, kOutOfHandles, kFailed };
struct Accepted {
  Socket s = kNoSocket;
  std::string peer_ip, local_ip;
  int peer_port = 0, local_port = 0;
};
// Takes the next connection of a listening socket, non-blocking, with
// TCP_NODELAY.
AcceptResult Accept(Socket listener, Accepted* out);

// A received or sent count; negative on failure, when WouldBlock() then tells
// whether waiting and trying again helps.
long Recv(Socket s, char* buf, size_t len);
long Send(Socket s, const char* buf, size_t len);  // never raises SIGPIPE
// True when the last failed socket call of this thread may be tried again.
bool WouldBlock();
// False once the peer closed its side; bytes waiting count as connected.
bool PeerConnected(Socket s);

// Shuts both directions of a connected socket down: a send or receive
// waiting on it, in any thread, returns at once with an error. Takes the
// number a client library reports (MariaDB's socket of a connection).
void ShutdownSocket(std::intptr_t socket);
// Ends sending (a reply is out) or both directions.
void ShutdownSend(Socket s);
void ShutdownBoth(Socket s);
void CloseSocket(Socket s);
// The text of the last failed socket call of this thread.
std::string SocketErrorText();

// Lets other threads wake a thread blocked in Poll: a pipe on Linux, a
// loopback datagram socket talking to itself on Windows.
class Waker {
 public:
  Waker() = default;
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;
  // False with *err set when it cannot be made.
  bool Open(std::string* err);
  // The socket to poll for kPollIn.
  Socket ReadSide() const { return read_; }
  void Wake();
  // Reads every pending wake.
  void Drain();

 private:
  Socket read_ = kNoSocket, write_ = kNoSocket;
};

// Raises the limit of open handles where the system has one (each idle
// connection holds one); nothing elsewhere.
void RaiseHandleLimit();

// A handle small enough for a library that would select() on it: s itself on
// Linux when below FD_SETSIZE, else `spare`; s on Windows, whose select takes
// any socket.
Socket SelectableSocket(Socket s, Socket spare);

}  // namespace tarvik::osx
