/*
 * Wraps the operating-system calls the server needs, choosing the Windows or the other branch at
 * compile time, so callers handle only UTF-8 strings and standard types. On Windows, text crosses
 * the boundary through Wide and Narrow. Both StartDetached and the shared ProcessStarter end in
 * StartProcess there; elsewhere they use posix_spawn. State kept between calls is small: the
 * executable path, fixed by the first ExecutablePath call, which must therefore come before an
 * update replaces the file, and one stateless starter. The allocator and stream-limit functions
 * change settings of the whole process.
 */
#include "pkg/osx/os.h"

#include "pkg/osx/files.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>
#include <shellapi.h>
#include <psapi.h>
#include <malloc.h>
#include <cstdio>

#include "pkg/osx/wide.h"
#else
#include <arpa/inet.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
// POSIX leaves it to the program to declare this variable; no header has to.
extern char** environ;
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace fs = std::filesystem;

namespace tarvik::osx {

// A variable set to nothing and one not set both give empty text, so callers cannot tell them
// apart.
std::string Getenv(const std::string& name) {
#ifdef _WIN32
  // The wide environment: the narrow one is in the machine's code page.
  const wchar_t* v = _wgetenv(Wide(name).c_str());
  return v ? Narrow(v, wcslen(v)) : std::string();
#else
  const char* v = std::getenv(name.c_str());
  return v ? std::string(v) : std::string();
#endif
}

std::vector<std::string> Arguments(int argc, char** argv) {
#ifdef _WIN32
  int n = 0;
  // The array and its strings are one block, so a single LocalFree releases them, after each
  // string has been copied out. When the split fails, the narrow argv below serves instead.
  if (wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n)) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(Narrow(w[i], wcslen(w[i])));
    LocalFree(w);
    return out;
  }
#endif
  return std::vector<std::string>(argv, argv + argc);
}

std::optional<std::string> HomeDir() {
#ifdef _WIN32
  std::string h = Getenv("USERPROFILE");  // UTF-8 of the wide value: a non-ASCII user name survives
#else
  std::string h = Getenv("HOME");
#endif
  // Relies on Getenv giving empty text for an unset variable, so a home set to nothing also counts
  // as unknown.
  if (h.empty()) return std::nullopt;
  return h;
}

namespace {

#ifdef _WIN32
// One argument as the C runtime's parser reads it back: quoted, with the
// backslashes before a quote doubled.
std::wstring QuoteArg(const std::wstring& a) {
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++slashes;
    } else {
      // Backslashes are special only before a quote. The run is already in out, so adding it again
      // plus one doubles it and escapes the quote: a\"b has a run of 1, gets 2 more, and becomes
      // a\\\"b, read back as one backslash and a literal quote.
      if (c == L'"') out.append(slashes + 1, L'\\');
      slashes = 0;
    }
    out += c;
  }
  out.append(slashes, L'\\');
  return out + L"\"";
}

// Starts path with args, not waiting and inheriting no handle; env is a
// finished environment block or null for this one's.
bool StartProcess(const std::string& path, const std::vector<std::string>& args, const std::string& dir,
                  std::wstring* env) {
  std::wstring exe = Wide(path);
  std::wstring cmd = QuoteArg(exe);
  for (const auto& a : args) cmd += L" " + QuoteArg(Wide(a));
  std::wstring wdir = Wide(dir);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // The executable is passed apart from the command line, so a space in its path cannot split it.
  // CreateProcessW may write into the command line, which is why cmd is a mutable buffer.
  if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, env ? CREATE_UNICODE_ENVIRONMENT : 0,
                      env ? env->data() : nullptr, dir.empty() ? nullptr : wdir.c_str(), &si, &pi))
    return false;
  // Closing the handles only gives up our hold on the child, which keeps running.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}
#endif

std::optional<std::string> ResolveExecutablePath() {
#ifdef _WIN32
  std::wstring buf(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  // A path too long for the buffer is cut and the returned length equals the buffer size, so that
  // counts as unknown rather than giving a shortened path.
  if (n == 0 || n >= buf.size()) return std::nullopt;
  return Narrow(buf.data(), n);
#else
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p.string();
#endif
}

}  // namespace

std::optional<std::string> ExecutablePath() {
  // Initialised once, even when threads race here. A failure is kept as well: later calls do not
  // try again.
  static const std::optional<std::string> at_start = ResolveExecutablePath();
  return at_start;
}

bool StartDetached(const std::string& path, const std::string& dir,
                   const std::vector<std::pair<std::string, std::string>>& env) {
#ifdef _WIN32
  // This environment with the given names replaced (names compare without case).
  std::wstring block;
  if (wchar_t* env_now = GetEnvironmentStringsW()) {
    // The block is a row of zero-terminated strings ended by an empty one, so each step skips a
    // string and its zero.
    for (const wchar_t* e = env_now; *e; e += wcslen(e) + 1) {
      std::wstring v(e);
      bool replaced = false;
      for (const auto& kv : env) {
        // The "=" belongs to the comparison: without it, replacing PATH would also drop PATHEXT.
        std::wstring n = Wide(kv.first) + L"=";
        replaced = replaced || (v.size() >= n.size() && _wcsnicmp(v.c_str(), n.c_str(), n.size()) == 0);
      }
      if (!replaced) block += v + L'\0';
    }
    FreeEnvironmentStringsW(env_now);
  }
  for (const auto& [name, value] : env) block += Wide(name + "=" + value) + L'\0';
  // A second zero after the last string marks the end of the block.
  block += L'\0';
  return StartProcess(path, {}, dir, &block);
#else
  // posix_spawn rather than fork: after fork in a threaded process only
  // async-signal-safe calls are allowed, and setenv is not one.
  std::vector<std::string> vars;
  // Names compare with case here, and the character after the name must be "=", so a longer name
  // with the same beginning stays.
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    bool replaced = false;
    for (const auto& kv : env)
      replaced = replaced || (v.starts_with(kv.first) && v.size() > kv.first.size() && v[kv.first.size()] == '=');
    if (!replaced) vars.emplace_back(v);
  }
  for (const auto& [name, value] : env) vars.push_back(name + "=" + value);
  std::vector<char*> envp;
  // envp points into the strings of vars, so vars must not change from here until the spawn has
  // returned.
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string argv0 = path;
  char* argv[] = {argv0.data(), nullptr};
  posix_spawn_file_actions_t fa;
  // Returns at once because nothing needs destroying yet. After this, failures go through ok so
  // that the destroy call is reached.
  if (posix_spawn_file_actions_init(&fa) != 0) return false;
  // The folder change happens in the child alone; this process, whose threads share one working
  // folder, stays where it is.
  bool ok = dir.empty() || posix_spawn_file_actions_addchdir_np(&fa, dir.c_str()) == 0;
  pid_t pid = 0;
  ok = ok && posix_spawn(&pid, path.c_str(), &fa, nullptr, argv, envp.data()) == 0;
  posix_spawn_file_actions_destroy(&fa);
  return ok;
#endif
}

bool MakeExecutable(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return true;
#else
  return ::chmod(path.c_str(), 0755) == 0;
#endif
}

std::FILE* OpenPrivateFile(const std::string& path, bool append) {
#ifdef _WIN32
  std::FILE* f = OpenFile(path, append ? "ab" : "wb");
  // The log is written even where it cannot be narrowed: without it nothing would show what happened.
  if (f) (void)RestrictToOwner(path);
  return f;
#else
  // The 0600 applies only when the call creates the file. O_CLOEXEC keeps programs started later
  // from inheriting the descriptor.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
  if (fd < 0) return nullptr;
  // A file made before, under a wider mask; written even where it cannot be narrowed, as above.
  (void)::fchmod(fd, 0600);
  // On success the stream owns fd and fclose closes it; on failure fd is still ours to close.
  // Emptying was done by O_TRUNC, since fdopen's "w" does not truncate.
  std::FILE* f = ::fdopen(fd, append ? "ab" : "wb");
  if (!f) ::close(fd);
  return f;
#endif
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  // Follows links: a link to a file counts as that file, and one whose target is gone gives false.
  auto st = fs::status(Path(path), ec);
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

std::string TempDir() {
  std::error_code ec;
  auto p = fs::temp_directory_path(ec);
#ifdef _WIN32
  if (ec) return Getenv("SystemRoot") + "\\Temp";
  return PathText(p);
#else
  return ec ? std::string("/tmp") : p.string();
#endif
}

namespace {

#ifndef _WIN32
bool Spawn(const std::string& file, const std::vector<std::string>& args, bool search) {
  std::vector<char*> argv;
  std::string argv0 = file;
  argv.push_back(argv0.data());
  // The spawn calls want mutable char pointers, so argv points into these copies, which live until
  // the call has returned.
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The p variant looks through PATH only when the name holds no slash.
  int rc = search ? posix_spawnp(&pid, file.c_str(), nullptr, nullptr, argv.data(), environ)
                  : posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return false;
  // Reap it in the background so it never lingers as a zombie.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}
#endif

class RealStarter : public ProcessStarter {
 public:
  bool Start(const std::string& path, const std::vector<std::string>& args) override {
#ifdef _WIN32
    return StartProcess(path, args, "", nullptr);
#else
    return Spawn(path, args, false);
#endif
  }
  bool StartFromPath(const std::string& name, const std::vector<std::string>& args) override {
#ifdef _WIN32
    // The search order of the system: the program's folder, the working
    // folder, the system folders, then PATH.
    std::wstring found(32768, L'\0');
    // The result is the length on success, 0 when nothing is found, and the size needed when the
    // buffer is too small. ".exe" is added only to a name without an extension.
    DWORD n =
        SearchPathW(nullptr, Wide(name).c_str(), L".exe", static_cast<DWORD>(found.size()), found.data(), nullptr);
    if (n == 0 || n >= found.size()) return false;
    return StartProcess(Narrow(found.data(), n), args, "", nullptr);
#else
    return Spawn(name, args, true);
#endif
  }
};

}  // namespace

ProcessStarter& SystemProcessStarter() {
  static RealStarter starter;
  return starter;
}

std::vector<std::string> LocalIPv4Addresses() {
  std::vector<std::string> out;
#ifdef _WIN32
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buf;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  // Each overflow puts the needed size into size for the next round. Adapters can appear between
  // two calls, so even that size may fall short; after three tries the list comes back empty.
  for (int attempt = 0; attempt < 3 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buf.resize(size);
    rc = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                              nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
  }
  if (rc != NO_ERROR) return out;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()); a != nullptr; a = a->Next) {
    if (a->OperStatus != IfOperStatusUp) continue;
    for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      if (sa == nullptr) continue;
      const uint8_t* b = nullptr;
      if (sa->sa_family == AF_INET) {
        b = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(sa)->sin_addr);
      } else if (sa->sa_family == AF_INET6) {
        // An IPv4 address held in IPv6 form counts as IPv4.
        const auto* in6 = &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr;
        if (!IN6_IS_ADDR_V4MAPPED(in6)) continue;
        b = reinterpret_cast<const uint8_t*>(in6) + 12;
      }
      if (b == nullptr || b[0] == 127) continue;
      out.push_back(std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
                    std::to_string(b[3]));
    }
  }
#else
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    // An interface without an address is listed with a null ifa_addr, so that test must come
    // before the family is read.
    if (a->ifa_addr == nullptr || !(a->ifa_flags & IFF_UP)) continue;
    char buf[INET_ADDRSTRLEN];
    if (a->ifa_addr->sa_family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
      if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
      if (inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf)) out.emplace_back(buf);
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      // An IPv4 address held in IPv6 form counts as IPv4.
      auto* in6 = reinterpret_cast<sockaddr_in6*>(a->ifa_addr);
      if (!IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) continue;
      const uint8_t* b = in6->sin6_addr.s6_addr + 12;
      if (b[0] == 127) continue;
      out.push_back(std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
                    std::to_string(b[3]));
    }
  }
  freeifaddrs(list);
#endif
  return out;
}

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
#ifdef _WIN32
  // The Windows function takes the result first and the time second, the reverse of localtime_r.
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  return tm;
}

std::tm UTCTime(std::time_t t) {
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &t);
#else
  gmtime_r(&t, &tm);
#endif
  return tm;
}

std::optional<std::time_t> LocalInstant(int year, int month, int day, int hour, int minute, int second,
                                        std::tm* normalised) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value lets mktime work out daylight saving; 0 would claim standard time and shift
  // summer times.
  tm.tm_isdst = -1;
  // mktime carries fields that are out of range: 30 February 2024 comes back as 1 March. The
  // caller can compare *normalised with what it asked for to notice this; it is filled in even
  // when the result is nullopt.
  std::time_t t = std::mktime(&tm);
  *normalised = tm;
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return t;
}

std::string FormatLocalNow(const char* format) {
  std::tm tm = LocalTime(std::time(nullptr));
  char buf[64];
  // Returns 0 when the text does not fit, leaving buf unspecified; building the string from n then
  // gives empty text.
  size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

void ReturnFreeMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#elif defined(_WIN32)
  _heapmin();
  // The C runtime's heap is one of the process heaps; the libraries may keep others.
  std::vector<HANDLE> heaps(64);
  DWORD n = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
  // The call reports how many heaps exist even when the array is too small, so one larger try
  // follows. A heap created in between can push n past the array again, hence both bounds in the
  // loop below.
  if (n > heaps.size()) {
    heaps.resize(n);
    n = GetProcessHeaps(n, heaps.data());
  }
  for (DWORD i = 0; i < n && i < heaps.size(); ++i) HeapCompact(heaps[i], 0);
#endif
}

int64_t ResidentBytes() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS pmc{};
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc)) return 0;
  return static_cast<int64_t>(pmc.WorkingSetSize);
#else
  // The line looks like "VmRSS:   12345 kB": after the 6-character label atoll skips the blanks
  // and stops at the unit, and 12345 * 1024 gives 12641280 bytes.
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
  return 0;
#endif
}

int RaiseStreamLimit() {
#ifdef _WIN32
  // The newer runtime takes 8192, the older 2048; each refuses more than it can.
  for (int want : {8192, 2048})
    if (_setmaxstdio(want) == want) return want;
  return _getmaxstdio();
#else
  return -1;
#endif
}

void MapLargeAllocations(size_t bytes) {
#ifdef __GLIBC__
  // Setting a threshold also ends glibc's own adjusting of it. mallopt takes an int, so a size
  // such as 3 GiB is held at 2147483647 instead of turning negative.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(std::min<size_t>(bytes, INT32_MAX)));
#else
  (void)bytes;
#endif
}

void KeepFreeMemory(size_t bytes) {
#ifdef __GLIBC__
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::min<size_t>(bytes, INT32_MAX)));
#else
  (void)bytes;
#endif
}

bool Windowed() {
#ifdef _WIN32
  // The module handle is the address where the image is loaded, so its headers can be read from
  // memory; e_lfanew is the offset from there to the NT headers.
  const auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI;
#else
  return false;
#endif
}

void ShowMessage(const std::string& title, const std::string& text, bool error) {
#ifdef _WIN32
  if (!Windowed()) return;
  MessageBoxW(nullptr, Wide(text).c_str(), Wide(title).c_str(),
              MB_OK | MB_SETFOREGROUND | MB_TOPMOST | (error ? MB_ICONERROR : MB_ICONINFORMATION));
#else
  (void)title, (void)text, (void)error;
#endif
}

int UsableProcessors() {
  int n = 0;
#ifdef _WIN32
  DWORD_PTR process = 0, system = 0;
  // Each round of the loop clears the lowest set bit, so n counts the bits: 1011 goes to 1010,
  // 1000, 0, which is 3 processors.
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
    for (; process; process &= process - 1) ++n;
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
#endif
  // Reached with 0 when the affinity could not be read. hardware_concurrency may itself give 0, so
  // the last line still ensures at least 1 for callers that divide by it.
  if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
  return std::max(n, 1);
}

}  // namespace tarvik::osx
