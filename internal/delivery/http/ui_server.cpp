/*
 * Builds the outermost request handler, choosing once between a UI folder on disk and the files
 * embedded in the program, and handing back the API handler unwrapped when there is neither. Each
 * request is first tested for an API path; other paths are cleaned to a relative name and looked
 * up. A hit is sent with a type taken from its extension, and a miss gets the index page, so a
 * deep link into the single-page UI survives a reload.
 */
#include "internal/delivery/http/ui_server.h"

#include <filesystem>
#include <memory>
#include <unordered_map>

#include "internal/delivery/http/embedded_dist.h"
#include "pkg/osx/files.h"

namespace tarvik::http {

namespace fs = std::filesystem;

namespace {

const char* kHTML = "text/html; charset=utf-8";

// The result is absolute, so a later change of the working folder does not move it. A candidate
// that fails a check is skipped, not reported.
std::optional<std::string> FindUIFolder(const std::vector<std::string>& extra) {
  std::vector<std::string> candidates = extra;
  for (const char* c : {"dist", "../frontend-ovra/dist", "web/dist", "public"}) candidates.push_back(c);
  for (const auto& c : candidates) {
    std::error_code ec;
    if (!fs::is_directory(osx::Path(c), ec)) continue;
    if (!fs::exists(osx::Path(c) / "index.html", ec)) continue;
    auto abs = fs::absolute(osx::Path(c), ec);
    if (ec) continue;
    return osx::PathText(abs.lexically_normal());
  }
  return std::nullopt;
}

// A name that could reach outside the folder on some system (backslashes and
// drive letters on Windows, NUL bytes) is treated as naming no file.
bool SafeRelative(const std::string& rel) {
  return rel.find('\\') == std::string::npos && rel.find(':') == std::string::npos &&
         rel.find('\0') == std::string::npos;
}

// The build names every file under assets/ by a hash of its content, so a
// browser keeps it for good; the page that names them is asked again each
// time, so a new version's page reaches the browser at once.
void SetCaching(Response& res, const std::string& rel) {
  res.SetHeader("Cache-Control", rel.starts_with("assets/") ? "public, max-age=31536000, immutable" : "no-cache");
}

// Sends "/sub/index.html?x=1" to "/sub/?x=1". True means the response is complete and the caller
// must return without sending a file.
bool RedirectIndex(const Request& req, Response& res) {
  if (!req.path.ends_with("/index.html")) return false;
  std::string to = req.path.substr(0, req.path.size() - std::string("index.html").size());
  if (auto q = req.target.find('?'); q != std::string::npos) to += req.target.substr(q);
  res.SetHeader("Location", to);
  res.Send(301, "", "");
  return true;
}

}  // namespace

// "/api" is a bare prefix, so "/apiary" matches too, while "/uploads/" needs its closing slash and
// "/config" must match whole.
bool IsAPIPath(const std::string& p) { return p.starts_with("/api") || p.starts_with("/uploads/") || p == "/config"; }

std::string CleanRelative(const std::string& path) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    std::string seg = path.substr(pos, slash - pos);
    if (seg == "..") {
      // At the root there is nothing to take back and ".." is dropped: "/a/../../b//c/" becomes
      // "b/c".
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    pos = slash + 1;
  }
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

Handler RegisterSpaRoutes(Handler api, const std::vector<std::string>& extra_folders) {
  auto folder = FindUIFolder(extra_folders);
  auto tree = std::make_shared<std::unordered_map<std::string_view, std::string_view>>();
  // The map holds views, not copies, so the embedded bytes must outlive the returned handler.
  for (const auto& f : EmbeddedDist()) tree->emplace(f.path, f.data);
  if (!folder && tree->empty()) return api;

  if (folder) {
    std::string dir = *folder;
    return [api, dir](Request& req, Response& res) {
      if (IsAPIPath(req.path)) return api(req, res);
      std::string rel = CleanRelative(req.path);
      std::error_code ec;
      // A name refused here is not an error: it gets the index page like any unknown path.
      if (!rel.empty() && SafeRelative(rel)) {
        fs::path file = osx::Path(dir) / osx::Path(rel);
        // Looked up on each request, so a file replaced in the folder is served without a restart.
        if (fs::exists(file, ec) && !fs::is_directory(file, ec)) {
          if (RedirectIndex(req, res)) return;
          SetCaching(res, rel);
          res.SendFile(osx::PathText(file), ContentTypeByExtension(osx::PathText(file)));
          return;
        }
      }
      fs::path index = osx::Path(dir) / "index.html";
      // The folder had its index page when it was chosen, but the page may have gone since.
      if (!fs::is_regular_file(index, ec)) {
        res.Send(404, "404 page not found\n", "text/plain; charset=utf-8");
        return;
      }
      SetCaching(res, "index.html");
      res.SendFile(osx::PathText(index), kHTML);
    };
  }

  return [api, tree](Request& req, Response& res) {
    if (IsAPIPath(req.path)) return api(req, res);
    std::string rel = CleanRelative(req.path);
    // The name is only a map key here and never becomes a file path, so SafeRelative is not asked.
    if (!rel.empty()) {
      if (auto it = tree->find(rel); it != tree->end()) {
        if (RedirectIndex(req, res)) return;
        SetCaching(res, rel);
        res.Send(200, std::string(it->second), ContentTypeByExtension(rel));
        return;
      }
    }
    auto index = tree->find("index.html");
    if (index == tree->end()) return api(req, res);
    SetCaching(res, "index.html");
    res.Send(200, std::string(index->second), kHTML);
  };
}

}  // namespace tarvik::http
