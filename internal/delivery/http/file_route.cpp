/*
 * Serves stored uploads from one folder: FileRoute builds a handler that turns the route's
 * wildcard into a path below that folder, and StoredContentType picks the type to send from the
 * leading bytes.
 */
#include "internal/delivery/http/file_route.h"

#include <filesystem>
#include <fstream>
#include <string_view>

#include "internal/delivery/http/ui_server.h"
#include "pkg/osx/files.h"

namespace tarvik::http {

namespace fs = std::filesystem;

std::string StoredContentType(const std::string& path) {
  char head[8] = {0};
  std::ifstream in(osx::Path(path), std::ios::binary);
  in.read(head, sizeof head);
  // gcount limits the view to what was read; a file that can't be opened gives 0 bytes, matches no
  // signature and ends as octet-stream.
  std::string_view h(head, static_cast<size_t>(in.gcount()));
  if (h.starts_with("%PDF-")) return "application/pdf";
  if (h.starts_with("\x89PNG")) return "image/png";
  if (h.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (h.starts_with("GIF8")) return "image/gif";
  if (h.starts_with("PK\x03\x04")) {
    // Office files are ZIP archives; their own name tells which.
    std::string by_name = ContentTypeByExtension(path);
    return by_name.find("officedocument") != std::string::npos ? by_name : "application/zip";
  }
  return "application/octet-stream";
}

Handler FileRoute(std::string dir) {
  return [dir = std::move(dir)](Request& req, Response& res) {
    auto not_found = [&] { res.Send(404, "404 page not found\n", "text/plain; charset=utf-8"); };
    auto it = req.params.find("*");
    if (it == req.params.end()) return not_found();
    std::string rel = CleanRelative("/" + it->second);
    // On Windows a backslash separates folders and a colon marks a drive or stream, so either
    // could lead the joined path away from dir.
    if (rel.empty() || rel.find('\\') != std::string::npos || rel.find(':') != std::string::npos) return not_found();
    // A NUL would end the name the system opens while the suffix after it
    // chose the content type.
    for (unsigned char c : rel)
      if (c < 0x20 || c == 0x7f) return not_found();
    fs::path file = osx::Path(dir) / osx::Path(rel);
    std::error_code ec;
    // With ec a file system error yields false, hence 404, and no exception leaves the handler.
    if (!fs::is_regular_file(file, ec)) return not_found();
    res.SetHeader("X-Content-Type-Options", "nosniff");
    res.SendFile(osx::PathText(file), StoredContentType(osx::PathText(file)));
  };
}

}  // namespace tarvik::http
