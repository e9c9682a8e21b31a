/*
 * Turns the command line into start settings, asks a port whether a server already answers there,
 * and builds the banner and opens the browser. main calls ParseFlags first and hands its Flags to
 * IsHeadless and EffectivePort; the resulting port goes to RunningServerAt before the databases
 * are opened. BannerLines and OpenAppWindow follow once the port is bound, though the window also
 * opens when the probe finds a running server. The functions share only the constant flag table,
 * read by both the parser and the usage text.
 */
#include "cmd/server/startup.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/osx/files.h"
#include "pkg/osx/socket.h"

namespace tarvik::server {
namespace {

struct FlagDef {
  const char* name;
  bool boolean;
  const char* help;
};

// A new row needs its own branch in ParseFlags: there a boolean flag other than headless sets
// no_browser, and a flag that takes a value is read as a port.
const FlagDef kFlags[] = {
    {"headless", true, "Jalankan dalam mode headless server (tanpa membuka browser GUI)"},
    {"no-browser", true, "Alias untuk --headless"},
    {"port", false, "Override port HTTP server (contoh: --port 8080)"},
};

std::optional<bool> ParseBool(const std::string& v) {
  if (v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" || v == "True") return true;
  if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" || v == "False") return false;
  return std::nullopt;
}

}  // namespace

std::string Usage(const std::string& program) {
  std::string out = "Cara pakai " + program + ":\n";
  for (const auto& f : kFlags) {
    out += std::string("  -") + f.name + (f.boolean ? "" : " int") + "\n    \t" + f.help + "\n";
  }
  return out;
}

// Values collect in a local and reach the outcome only at the end, so a late error or a help flag
// leaves `flags` unset, which main takes as the sign to print and exit. A flag given twice keeps
// its last value.
ParseOutcome ParseFlags(const std::vector<std::string>& args) {
  ParseOutcome out;
  Flags flags;
  std::string program = args.empty() ? "tarvik-server" : osx::PathText(osx::Path(args[0]).filename());
  auto fail = [&](const std::string& msg) {
    out.exit_status = 2;
    out.error = msg;
    out.output = msg + "\n" + Usage(program);
    return out;
  };
  for (size_t i = 1; i < args.size(); ++i) {
    std::string a = args[i];
    if (a.size() < 2 || a[0] != '-') break;
    if (a == "--") break;
    size_t hyphens = a[1] == '-' ? 2 : 1;
    std::string body = a.substr(hyphens);
    if (body.empty() || body[0] == '-' || body[0] == '=') return fail("penulisan flag tidak benar: " + a);
    std::string name = body, value;
    bool hasValue = false;
    // "--port=8080" gives name "port" and value "8080". hasValue separates "--port=", whose empty
    // value is refused as not a number, from "--port", which takes the next argument.
    if (auto eq = body.find('='); eq != std::string::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
      hasValue = true;
    }
    if (name == "h" || name == "help") {
      out.exit_status = 0;
      out.output = Usage(program);
      return out;
    }
    const FlagDef* def = nullptr;
    for (const auto& f : kFlags)
      if (name == f.name) def = &f;
    if (!def) return fail("flag tidak dikenal: -" + name);
    if (def->boolean) {
      // A boolean flag takes a value only after "=". In "--headless false" the flag becomes true,
      // and "false" then ends the loop as a non-flag.
      bool v = true;
      if (hasValue) {
        auto b = ParseBool(value);
        if (!b) return fail("nilai \"" + value + "\" untuk -" + name + " harus true atau false");
        v = *b;
      }
      (name == "headless" ? flags.headless : flags.no_browser) = v;
    } else {
      if (!hasValue) {
        if (i + 1 >= args.size()) return fail("flag -" + name + " butuh nilai");
        // Stepping `i` keeps the loop from reading the value as a flag. In "--port --headless" the
        // value is "--headless", refused below as not a number.
        value = args[++i];
      }
      int64_t p = 0;
      auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), p);
      // from_chars stops at the first character that does not fit: "80a" parses as 80 with ptr on
      // the "a", so ptr must have reached the end.
      if (ec != std::errc() || ptr != value.data() + value.size() || value.empty()) {
        return fail("nilai \"" + value + "\" untuk -" + name + " bukan angka");
      }
      // The system would take 99999 as 34463 (its remainder by 65536).
      if (p < 0 || p > 65535)
        return fail("nilai \"" + value + "\" untuk -" + name + " tidak dapat dipakai: port harus antara 1 dan 65535");
      flags.port = p;
    }
  }
  out.flags = flags;
  return out;
}

// A flag can turn headless on but not off: "--headless=false" with HEADLESS=1 still gives true.
bool IsHeadless(const Flags& f, const std::string& env) {
  if (f.headless || f.no_browser) return true;
  return env == "true" || env == "1";
}

int64_t EffectivePort(const Flags& f, int64_t configured) { return f.port > 0 ? f.port : configured; }

std::optional<std::string> RunningServerAt(int port) {
  using Clock = std::chrono::steady_clock;
  // One deadline covers connecting, sending and receiving. Each wait gets what is left of it, so a
  // connect that takes 1.5 seconds leaves about 500 ms for the rest.
  const auto until = Clock::now() + std::chrono::seconds(2);
  auto left = [&] {
    return static_cast<int>(
        std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count()));
  };
  std::string err;
  osx::Socket s = osx::Connect("127.0.0.1", port, left(), &err);
  if (s == osx::kNoSocket) return std::nullopt;
  // "Connection: close" asks the server to close after its reply. The loop below takes that close
  // (Recv gives 0) as the end and does not look at Content-Length.
  const std::string ask = "GET /api/tarvik/info HTTP/1.0\r\nHost: localhost\r\nConnection: close\r\n\r\n";
  size_t sent = 0;
  std::string reply;
  osx::PollItem item{s};
  while (left() > 0 && reply.size() < 65536) {
    item.events = sent < ask.size() ? osx::kPollOut : osx::kPollIn;
    if (osx::Poll(item, left()) <= 0) break;
    if (sent < ask.size()) {
      long n = osx::Send(s, ask.data() + sent, ask.size() - sent);
      if (n < 0 && !osx::WouldBlock()) break;
      if (n > 0) sent += static_cast<size_t>(n);
      continue;
    }
    char buf[4096];
    long n = osx::Recv(s, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (osx::WouldBlock()) continue;
      break;
    }
    reply.append(buf, static_cast<size_t>(n));
  }
  osx::CloseSocket(s);
  size_t body = reply.find("\r\n\r\n");
  // A timeout or broken connection also ends the loop, so the reply may be cut short. Without the
  // blank line, or with JSON that does not parse, it counts as no TARVIK server.
  if (!reply.starts_with("HTTP/1.") || body == std::string::npos) return std::nullopt;
  auto facts = nlohmann::json::parse(reply.substr(body + 4), nullptr, false);
  if (!facts.is_object() || !facts.value("app_name", "").starts_with("TARVIK")) return std::nullopt;
  return facts.value("bpr_name", "");
}

std::string PortUnavailableText(int64_t port) {
  return fmt::Sprintf("Port %d sudah dipakai program lain, TARVIK tidak dijalankan. Tutup program yang memakai port "
                      "itu, atau pilih port lain di konfigurasi (server.port) lalu jalankan TARVIK lagi.",
                      port);
}

std::vector<std::string> BannerLines(int64_t port, const std::vector<std::string>& ips) {
  std::string rule(72, '=');
  std::vector<std::string> lines = {rule, fmt::Sprintf("🌟 TARVIK Server berhasil berjalan di port %d!", port),
                                    fmt::Sprintf("🏠 Akses Komputer Lokal : http://localhost:%d", port)};
  for (const auto& ip : ips) {
    lines.push_back(fmt::Sprintf("🌐 Akses Jaringan LAN  : http://%s:%d (Untuk semua user di kantor)", ip, port));
  }
  lines.push_back(rule);
  return lines;
}

// The first start that reports success ends the search; a browser that is present but fails to
// start passes the turn on. On Windows `getenv`, `exists` and `starter` must all be set, elsewhere
// `starter` alone.
void OpenAppWindow(const std::string& url, const BrowserEnv& env) {
  if (!env.windows) {
    // Elsewhere the desktop's own opener picks the default browser.
    env.starter->StartFromPath("xdg-open", {url});
    return;
  }
  struct Browser {
    const char* display;
    bool app;
    std::vector<const char*> bases;
    std::vector<const char*> parts;
  };
  // clang-format off
  const std::vector<Browser> browsers = {
      {"Microsoft Edge", true, {"ProgramFiles(x86)", "ProgramFiles", "LocalAppData"},
       {"Microsoft", "Edge", "Application", "msedge.exe"}},
      {"Google Chrome", true, {"ProgramFiles", "ProgramFiles(x86)", "LocalAppData"},
       {"Google", "Chrome", "Application", "chrome.exe"}},
      {"Mozilla Firefox", false, {"ProgramFiles", "ProgramFiles(x86)", "LocalAppData"}, {"Mozilla Firefox", "firefox.exe"}},
      {"Brave", true, {"ProgramFiles", "LocalAppData"}, {"BraveSoftware", "Brave-Browser", "Application", "brave.exe"}},
  };
  // clang-format on
  const std::string appArg = fmt::Sprintf("--app=%s", url);
  // List order is preference order: all folders of one browser are tried before the next browser.
  for (const auto& b : browsers) {
    for (const char* base : b.bases) {
      std::filesystem::path p = osx::Path(env.getenv(base));
      for (const char* part : b.parts) p /= part;
      std::string path = osx::PathText(p);
      if (!env.exists(path)) continue;
      std::vector<std::string> args =
          b.app ? std::vector<std::string>{appArg} : std::vector<std::string>{"--new-window", url};
      if (env.starter->Start(path, args)) {
        logger::Printf("🖥️  Membuka jendela aplikasi menggunakan %s", b.display);
        return;
      }
    }
  }
  // Firefox is tried after this loop because it takes "--new-window" and the URL as two arguments
  // instead of --app.
  for (const char* name : {"msedge.exe", "chrome.exe", "brave.exe"}) {
    if (env.starter->StartFromPath(name, {appArg})) {
      logger::Printf("🖥️  Membuka jendela aplikasi menggunakan %s (PATH)", name);
      return;
    }
  }
  if (env.starter->StartFromPath("firefox.exe", {"--new-window", url})) {
    logger::Print("🖥️  Membuka jendela aplikasi menggunakan Firefox (PATH)");
    return;
  }
  logger::Print("🌐 Membuka di browser default Windows...");
  env.starter->StartFromPath("rundll32", {"url.dll,FileProtocolHandler", url});
}

BrowserEnv SystemBrowserEnv() {
  BrowserEnv env;
  env.getenv = [](const std::string& n) { return osx::Getenv(n); };
  env.exists = [](const std::string& p) { return osx::FileExists(p); };
  env.starter = &osx::SystemProcessStarter();
  env.windows = osx::kWindows;
  return env;
}

}  // namespace tarvik::server
