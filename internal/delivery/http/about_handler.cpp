#include "internal/delivery/http/about_handler.h"

#include <future>

#include <nlohmann/json.hpp>

#include "pkg/database/pool.h"
#include "pkg/response/response.h"

namespace tarvik::http {

namespace {

// The developer's name is kept encoded and decoded for every reply.
constexpr const char* kDeveloperName = "VGltIFBlbmdlbWJhbmcgVEFSVklL";

std::string DecodeBase64(const std::string& in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
  };
  std::string out;
  int buf = 0, bits = 0;
  for (char c : in) {
    int v = value(c);
    if (v < 0) continue;
    buf = (buf << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buf >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace

void AboutHandler::GetAbout(Request&, Response& res) {
  response::WriteJSON(res, 200,
                      nlohmann::json{{"appName", "TARVIK - Sistem Otomasi Pelaporan Bank"},
                                     {"developerName", DecodeBase64(kDeveloperName)},
                                     {"developerRole", "All Around Developer & Architect"}});
}

// The CKPN pool is left out: no statement uses it, and many banks have no such database.
void AboutHandler::Health(const database::DBPool* pool, Request&, Response& res) {
  // Only the names: the route is open, and a driver's text can name hosts and users.
  nlohmann::json down = nlohmann::json::array();
  // Each database on a connection of its own, side by side: a stopped server
  // accepts connections and never answers, and the pool's connections would
  // wait on it for good. The answer comes within about two seconds.
  auto ping = [](database::Handle h) { return h && h->PingWithin(std::chrono::seconds(1)); };
  auto main = std::async(std::launch::async, ping, pool ? pool->GetMain() : nullptr);
  auto sys = std::async(std::launch::async, ping, pool ? pool->GetSys() : nullptr);
  if (!main.get()) down.push_back(std::string(database::kLabelMain));
  if (!sys.get()) down.push_back(std::string(database::kLabelSys));
  if (down.empty()) return response::JSON(res, 200, "00", "Healthy", down);
  std::string names;
  for (const auto& d : down) names += (names.empty() ? "" : ", ") + d.get<std::string>();
  response::JSON(res, 503, "99", "Database tidak dapat dihubungi: " + names, down);
}

}  // namespace tarvik::http
