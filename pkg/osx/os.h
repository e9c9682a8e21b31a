// The few operating-system services the server needs, behind one small layer so
// the rest of the code stays portable (Windows and Linux).
#pragma once

#include <cstdint>

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvik::osx {

// The system and processor words of this build, as release manifests name them.
#if defined(_WIN32)
inline constexpr const char* kSystemName = "windows";
#elif defined(__APPLE__)
inline constexpr const char* kSystemName = "darwin";
#else
inline constexpr const char* kSystemName = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
inline constexpr const char* kArchitectureName = "amd64";
#elif defined(__aarch64__)
inline constexpr const char* kArchitectureName = "arm64";
#else
inline constexpr const char* kArchitectureName = "386";
#endif
// True on the Windows build.
#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// The user's home folder (HOME, or USERPROFILE on Windows); empty when unknown.
std::optional<std::string> HomeDir();
// Absolute path of the running executable as it was at the first call (main
// asks at start); empty when unknown. Asked later, the system would name the
// file that an update has since replaced ("… (deleted)" on Linux).
std::optional<std::string> ExecutablePath();
// Starts the program at path with no arguments in folder dir, with this
// process's environment plus `env` (name, value), without waiting for it.
// False when it could not be started.
bool StartDetached(const std::string& path, const std::string& dir,
                   const std::vector<std::pair<std::string, std::string>>& env);
// Marks a file executable (owner rwx, others rx); true where files carry no such mark.
bool MakeExecutable(const std::string& path);
// The command line in UTF-8: argv itself on Linux; on Windows read again as wide
// characters, since argv is in the machine's code page there.
std::vector<std::string> Arguments(int argc, char** argv);
// Value of an environment variable (UTF-8); empty text when unset.
std::string Getenv(const std::string& name);
// Opens a file for writing at its end (append) or emptied, creating it readable
// and writable by this process's user alone (0600), and narrowing an existing
// one of this user to that. Null when it cannot be opened.
std::FILE* OpenPrivateFile(const std::string& path, bool append);
// True when something exists at the path and it is not a folder.
bool FileExists(const std::string& path);
// The system's temporary folder.
std::string TempDir();

// Starts programs without waiting for them. Injected so tests can watch the order
// of attempts without starting anything.
class ProcessStarter {
 public:
  virtual ~ProcessStarter() = default;
  // Starts the program at a full path; false when it could not be started.
  virtual bool Start(const std::string& path, const std::vector<std::string>& args) = 0;
  // Starts a program found on the executable search path; false when not found
  // or not started.
  virtual bool StartFromPath(const std::string& name, const std::vector<std::string>& args) = 0;
};

// The real starter of this system.
ProcessStarter& SystemProcessStarter();

// The broken-down time of t in the machine's local zone, and in UTC; safe to
// call from several threads, unlike std::localtime and std::gmtime.
std::tm LocalTime(std::time_t t);
std::tm UTCTime(std::time_t t);
// The instant of a wall-clock time in the machine's local zone, the zone deciding
// daylight saving; *normalised receives the fields as mktime leaves them.
// nullopt when the C library cannot represent it.
std::optional<std::time_t> LocalInstant(int year, int month, int day, int hour, int minute, int second,
                                        std::tm* normalised);
// The machine's local time now, written with a strftime format (the result is at
// most 63 bytes).
std::string FormatLocalNow(const char* format);

// Hands the memory the allocator keeps free back to the system, so a large
// job's peak does not stay resident after it ended; nothing where unsupported.
// On Windows the C runtime's heap and every heap of the process are compacted
// (_heapmin, HeapCompact), as glibc's malloc_trim does on Linux.
void ReturnFreeMemory();
// The process's resident memory (the working set on Windows) in bytes; 0 where unknown.
int64_t ResidentBytes();
// Raises the number of C streams (FILE) the process may hold open at once as far
// as the C runtime allows (Windows keeps 512 by default; each workbook sheet
// being written holds one). Gives the limit now; -1 where only the open-file
// limit of the system counts (Linux).
int RaiseStreamLimit();
// Blocks of at least `bytes` are mapped on their own and given back when freed.
// Without it the allocator learns from the first large block freed to keep later
// ones in the freeing thread's heap, where a request body of a few megabytes
// stays resident for good, once per worker thread. Nothing where unsupported.
void MapLargeAllocations(size_t bytes);
// Up to `bytes` freed at the top of a heap stay with the process for the next
// allocation instead of going back to the system at once: a job that frees and
// refills its batches does not fault in fresh pages each time. Nothing where
// unsupported.
void KeepFreeMemory(size_t bytes);

// The processors this process may run on (its affinity; a machine's share
// given to it), at least one: what work is split by, rather than the machine's
// count.
int UsableProcessors();

// Whether this is a windowed program (Windows' GUI subsystem, tarvik-server.exe):
// it has no console, and what it must tell the person who started it goes to a
// message box. False for console programs and on Linux.
bool Windowed();
// In a windowed program, a message box with `text` under `title` (an error's
// icon or information's) that returns once the person closed it; elsewhere
// nothing: the caller's log line on standard error tells it there.
void ShowMessage(const std::string& title, const std::string& text, bool error);

// The machine's LAN IPv4 addresses, in interface order; loopback and IPv6 left out.
std::vector<std::string> LocalIPv4Addresses();

}  // namespace tarvik::osx
