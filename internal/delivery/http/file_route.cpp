#include "internal/delivery/http/file_route.h"

#include <filesystem>

#include "internal/delivery/http/ui_server.h"

namespace tarvik::http {

namespace fs = std::filesystem;

Handler FileRoute(std::string dir) {
  return [dir = std::move(dir)](Request& req, Response& res) {
    auto not_found = [&] { res.Send(404, "404 page not found\n", "text/plain; charset=utf-8"); };
    auto it = req.params.find("*");
    if (it == req.params.end()) return not_found();
    std::string rel = CleanRelative("/" + it->second);
    if (rel.empty() || rel.find('\\') != std::string::npos || rel.find(':') != std::string::npos) return not_found();
    fs::path file = fs::path(dir) / fs::path(rel);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return not_found();
    res.SendFile(file.string(), ContentTypeByExtension(file.string()));
  };
}

}  // namespace tarvik::http
