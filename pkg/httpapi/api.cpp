/*
 * Gives handlers their view of a request and a reply: lookups in the parsed request, the choice of
 * a reply body, URL decoding and the administrator check. A reply is text, a stream or a file on
 * disk, and choosing one through Send, SendFile or Stream drops the other two, so the last call
 * wins. Nothing is sent from here: the calls fill in the Response, and a file or stream is read
 * after the handler has returned. MountFullPaths wraps a route group so that patterns written as
 * full paths are shortened before they reach it.
 */
#include "pkg/httpapi/api.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "pkg/osx/files.h"
#include "pkg/response/response.h"
#include "pkg/text/text.h"

namespace tarvik::http {

namespace {

using text::EqualFold;

// std::tolower is undefined for a negative value other than EOF, and a UTF-8 byte above 0x7F is
// negative where char is signed, hence the cast to unsigned char first.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in one pass and does not look again at what it produced, so "%2541" becomes "%41" and
// not "A". A malformed escape such as "%zz" is copied through unchanged rather than refused. "%00"
// gives a zero byte, so the result may hold one.
std::string Unescape(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // Two more characters must follow the '%': in "%41" the test is 0 + 2 < 3, while in "%4" it is
    // 2 < 2, so that '%' is copied as it stands.
    if (c == '%' && i + 2 < s.size()) {
      int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // "%2F" gives 2 * 16 + 15 = 47, which is '/'.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    if (c == '+' && plus_is_space) {
      out.push_back(' ');
      continue;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Lower(x) < Lower(y); });
}

std::string PathUnescape(std::string_view s) { return Unescape(s, false); }
std::string QueryUnescape(std::string_view s) { return Unescape(s, true); }

std::multimap<std::string, std::string> ParseQuery(std::string_view q) {
  std::multimap<std::string, std::string> out;
  size_t pos = 0;
  // The last part sets pos to q.size() + 1, which ends the loop. "a=1&&b" gives a with "1" and b
  // with an empty value; the empty part between the two '&' is skipped.
  while (pos <= q.size()) {
    size_t amp = q.find('&', pos);
    if (amp == std::string_view::npos) amp = q.size();
    std::string_view part = q.substr(pos, amp - pos);
    if (!part.empty()) {
      // The split comes before decoding and at the first '=', so "k=a=b" has the value "a=b", and
      // an escaped "%26" or "%3D" stays data instead of separating.
      size_t eq = part.find('=');
      if (eq == std::string_view::npos)
        out.emplace(QueryUnescape(part), "");
      else
        out.emplace(QueryUnescape(part.substr(0, eq)), QueryUnescape(part.substr(eq + 1)));
    }
    pos = amp + 1;
  }
  return out;
}

std::string Request::Header(std::string_view name) const {
  auto it = headers.find(std::string(name));
  return it == headers.end() ? std::string() : it->second;
}

std::string Request::Query(std::string_view name) const {
  auto it = query.find(std::string(name));
  return it == query.end() ? std::string() : it->second;
}

// Tells "?x=" from a query without x, which Query answers alike with an empty string.
bool Request::HasQuery(std::string_view name) const { return query.count(std::string(name)) > 0; }

std::string Request::Param(std::string_view name) const {
  auto it = params.find(std::string(name));
  return it == params.end() ? std::string() : it->second;
}

std::string Request::FormValue(std::string_view name) const {
  auto it = form.find(std::string(name));
  return it == form.end() ? std::string() : it->second;
}

const FormFile* Request::File(std::string_view field) const {
  for (const auto& f : files)
    if (f.field == field) return &f;
  return nullptr;
}

bool Request::Alive() const {
  // A deadline still at the clock's zero point means that none was set.
  if (deadline != std::chrono::steady_clock::time_point{} && std::chrono::steady_clock::now() >= deadline) return false;
  return !client_connected || client_connected();
}

bool Request::FromLoopback() const {
  std::string a = remote_addr;
  if (a.starts_with("::ffff:")) a = a.substr(7);
  if (a == "::1") return true;
  return a.starts_with("127.");
}

void Response::SetHeader(const std::string& name, const std::string& value) {
  // The map allows several values for a name, so emplace alone would add a second one. The erase
  // ignores case, so setting "content-type" replaces "Content-Type".
  headers.erase(name);
  headers.emplace(name, value);
}

std::string Response::Header(std::string_view name) const {
  auto it = headers.find(std::string(name));
  return it == headers.end() ? std::string() : it->second;
}

void Response::Send(int st, std::string b, const std::string& content_type) {
  status = st;
  body = std::move(b);
  stream = nullptr;
  file_path.clear();
  if (!content_type.empty()) SetHeader("Content-Type", content_type);
  // The flag matters for an empty body: after a 204 with no text, Written would otherwise find
  // nothing set and report false.
  written_ = true;
}

void Response::SendFile(const std::string& path, const std::string& content_type, const std::string& download_name) {
  file_path = path;
  body.clear();
  stream = nullptr;
  if (!content_type.empty()) SetHeader("Content-Type", content_type);
  if (!download_name.empty()) {
    // Quotes and line breaks would end the header value early.
    std::string name;
    // The backslash goes too, since it escapes the next character inside a quoted value: a"b\c.txt
    // is offered as abc.txt.
    for (char c : download_name)
      if (c != '"' && c != '\r' && c != '\n' && c != '\\') name.push_back(c);
    SetHeader("Content-Disposition", "attachment; filename=\"" + name + "\"");
  }
  written_ = true;
}

void Response::Stream(const std::string& content_type, std::function<void(StreamWriter&)> fn) {
  stream = std::move(fn);
  body.clear();
  file_path.clear();
  if (!content_type.empty()) SetHeader("Content-Type", content_type);
  written_ = true;
}

bool Response::Written() const { return written_ || !body.empty() || stream || !file_path.empty(); }

void Response::Reset(int st) {
  status = st;
  body.clear();
  stream = nullptr;
  file_path.clear();
  headers.erase("Content-Type");
  headers.erase("Content-Disposition");
  headers.erase("Content-Length");
  written_ = false;
}

// When this returns false the reply is already written, so the caller must return without writing
// its own.
bool RequireAdmin(const Request& req, Response& res) {
  if (req.session && req.session->IsAdmin()) return true;
  if (!req.session) {
    response::JSON(res, 401, "01", kMsgSessionInvalid);
    return false;
  }
  response::JSON(res, 403, "01", kMsgAdminOnly);
  return false;
}

Handler AdminOnly(Handler h) {
  return [h = std::move(h)](Request& req, Response& res) {
    if (RequireAdmin(req, res)) h(req, res);
  };
}

std::string ContentTypeByExtension(const std::string& path) {
  // Only the last extension counts, so "a.tar.gz" is looked up as ".gz". A name that is just
  // ".html" has no extension and falls to the default type.
  std::string ext = osx::PathText(osx::Path(path).extension());
  std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return Lower(c); });
  // clang-format off
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/vnd.microsoft.icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".pdf", "application/pdf"},
      {".zip", "application/zip"},
      {".xml", "text/xml; charset=utf-8"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {".xls", "application/vnd.ms-excel"},
      {".doc", "application/msword"},
      {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {".csv", "text/csv; charset=utf-8"},
      {".wasm", "application/wasm"},
  };
  // clang-format on
  for (const auto& [e, t] : kTypes)
    if (ext == e) return t;
  return "application/octet-stream";
}

bool HeaderEquals(std::string_view a, std::string_view b) { return EqualFold(a, b); }

namespace {

// Get, Post and the other shorthands of Routes end in Handle, so their patterns are translated
// here as well.
class FullPathRoutes : public Routes {
 public:
  FullPathRoutes(std::unique_ptr<Routes> group, std::string prefix)
      : group_(std::move(group)), prefix_(std::move(prefix)) {}

  void Handle(const std::string& method, const std::string& pattern, Handler h) override {
    group_->Handle(method, Below(pattern), std::move(h));
  }
  void Any(const std::string& pattern, Handler h) override { group_->Any(Below(pattern), std::move(h)); }
  // The nested group is returned unwrapped: patterns registered on it are relative to it, not full
  // paths.
  std::unique_ptr<Routes> Group(const std::string& prefix) override { return group_->Group(Below(prefix)); }
  void PostUpload(const std::string& pattern, size_t max_bytes, Handler h) override {
    group_->PostUpload(Below(pattern), max_bytes, std::move(h));
  }

 private:
  // With the prefix "/api/obox", "/api/obox/mapping" becomes "/mapping". "/api/oboxes" passes
  // unchanged, because the character after the prefix must be '/'.
  std::string Below(const std::string& pattern) const {
    if (pattern == prefix_) return "/";
    if (pattern.size() > prefix_.size() && pattern.compare(0, prefix_.size(), prefix_) == 0 &&
        pattern[prefix_.size()] == '/')
      return pattern.substr(prefix_.size());
    return pattern;
  }

  std::unique_ptr<Routes> group_;
  std::string prefix_;
};

}  // namespace

std::unique_ptr<Routes> MountFullPaths(Routes& parent, const std::string& prefix, const std::string& parent_path) {
  // With parent_path "/api", the prefix "/api/obox" is mounted as "/obox", while the wrapper keeps
  // the full prefix to match patterns against. An empty parent_path matches at once and cuts
  // nothing.
  const bool below = prefix.compare(0, parent_path.size(), parent_path) == 0;
  return std::make_unique<FullPathRoutes>(parent.Group(below ? prefix.substr(parent_path.size()) : prefix), prefix);
}

}  // namespace tarvik::http
