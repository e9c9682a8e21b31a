// Start-up pieces of the server program that tests exercise on their own: the
// command line, headless mode, the banner and the browser launch.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pkg/osx/os.h"

namespace tarvik::server {

// The engine's short name in the start and closing lines.
inline constexpr const char* kEngineName = "Nusantara";

struct Flags {
  bool headless = false;
  bool no_browser = false;
  int64_t port = 0;
};

// Outcome of parsing: flags, or an exit status (0 after help, 2 after an error)
// with the text to print on standard error: the error (empty after help), then
// the usage.
struct ParseOutcome {
  std::optional<Flags> flags;
  int exit_status = 0;
  std::string error;
  std::string output;
};

// Flags take one or two hyphens; a value follows after "=" or as the next argument;
// a boolean flag alone means true. Parsing stops at the first non-flag or "--".
// A port is 0 (not given: the configured one) or 1 to 65535; any other is an
// error, never a port the system would wrap it to.
ParseOutcome ParseFlags(const std::vector<std::string>& args);
std::string Usage(const std::string& program);

// Headless when a flag says so, else when HEADLESS is exactly "true" or "1".
bool IsHeadless(const Flags& f, const std::string& env_headless);

// The flag's port when above 0, else the configured one.
int64_t EffectivePort(const Flags& f, int64_t configured);

// The bank's name when a TARVIK server answers on this machine's `port`
// (its product facts, asked on the loopback address within about two
// seconds); nullopt when nothing answers there or another program does.
std::optional<std::string> RunningServerAt(int port);

// What to do when `port` cannot be bound (another program holds it, as a
// rule): said in words, for the log and the message box.
std::string PortUnavailableText(int64_t port);

// The banner lines, printed once the port is the server's own.
std::vector<std::string> BannerLines(int64_t port, const std::vector<std::string>& lan_ips);

// Opens the web UI: the known Windows browser paths, then the search path, then the
// system's URL handler. `getenv` and `exists` are injected for tests.
struct BrowserEnv {
  std::function<std::string(const std::string&)> getenv;
  std::function<bool(const std::string&)> exists;
  osx::ProcessStarter* starter = nullptr;
  bool windows = true;  // on other systems only xdg-open is asked
};
void OpenAppWindow(const std::string& url, const BrowserEnv& env);
BrowserEnv SystemBrowserEnv();

}  // namespace tarvik::server
