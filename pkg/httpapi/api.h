// The request, reply and route registration that every handler sees. Handlers
// never include httplib.h: the server adapter (server.cpp) translates.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik::http {

// Header names compare without regard to case.
struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using Headers = std::multimap<std::string, std::string, CaseInsensitiveLess>;

// A file part of a multipart/form-data body. A small part is held in `content`;
// a larger one was written to a private temporary file at `path` (content then
// stays empty), which the server removes once the request is answered.
struct FormFile {
  std::string field;
  std::string filename;
  std::string content_type;
  std::string content;
  std::string path;
  uint64_t size = 0;  // bytes of the part, held or on disk
};

// The signed-in user of a live session (set by the access guard).
struct SessionUser {
  std::string token;
  std::string user_id;
  std::string user_name;
  int64_t role_id = 0;
  // The page paths of the role's menus as the guard admitted the request; null
  // for an administrator or where menus are not enforced.
  std::shared_ptr<const std::set<std::string>> menus;
  bool IsAdmin() const { return role_id == 1; }
};

struct Request {
  std::string method;
  std::string path;      // decoded path, without the query
  std::string raw_path;  // path as sent (escaped), without the query
  std::string target;    // request URI as sent: path and query
  std::string protocol;  // "HTTP/1.1"
  std::string body;
  Headers headers;
  std::multimap<std::string, std::string> query;
  std::map<std::string, std::string> params;     // {name} segments and "*" for the rest
  std::vector<FormFile> files;                   // multipart file parts
  std::multimap<std::string, std::string> form;  // multipart text fields
  std::string remote_addr;                       // the connection's own peer address
  std::string real_ip;                           // client address after the real-address step
  std::string request_id;
  std::optional<SessionUser> session;
  std::chrono::steady_clock::time_point deadline{};
  // 0 when the body was read; 413 when it exceeded the server's limit, 400 when it
  // could not be read. The router answers these itself.
  int body_status = 0;
  // Set by the server: false once the client has closed its connection.
  std::function<bool()> client_connected;

  std::string Header(std::string_view name) const;  // first value or empty
  std::string Query(std::string_view name) const;   // first value or empty
  bool HasQuery(std::string_view name) const;
  std::string Param(std::string_view name) const;  // path parameter or empty
  std::string FormValue(std::string_view name) const;
  const FormFile* File(std::string_view field) const;
  // True when the connection's peer is a loopback address (headers never count).
  bool FromLoopback() const;
  // True while the request is worth finishing: its deadline (when set) has not
  // passed and its client is still connected. Long reads stop once it is false
  // (database::Interruptible).
  bool Alive() const;
};

// Written to by a streaming reply. Write returns false once the client is gone.
class StreamWriter {
 public:
  virtual ~StreamWriter() = default;
  virtual bool Write(std::string_view data) = 0;
  virtual bool ClientAlive() = 0;
  // The body cannot be finished (a read failed after the status was sent): the
  // connection is dropped without the reply's end, so the client sees a broken
  // reply rather than a short one that looks whole.
  void Abort() { aborted_ = true; }
  bool Aborted() const { return aborted_; }

 private:
  bool aborted_ = false;
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;

  // A streamed body (server-sent events, large downloads). Called once on the
  // worker; it writes until done and returns. The headers are sent first.
  std::function<void(StreamWriter&)> stream;

  // A file on disk served with Content-Length, Last-Modified, ranges and
  // conditional requests. Set by SendFile.
  std::string file_path;

  // Runs once the reply has been sent (or given up): the place to remove a
  // temporary file or work folder that a served file or stream still reads.
  // Reset keeps it, since whatever it removes exists either way.
  std::function<void()> cleanup;

  void SetHeader(const std::string& name, const std::string& value);
  std::string Header(std::string_view name) const;
  // Replaces the body; sets Content-Type.
  void Send(int status, std::string body, const std::string& content_type);
  // Serves a file with Content-Length, Last-Modified, byte ranges and
  // If-Modified-Since; a missing file answers 404. The file is read while the
  // reply is written, after the handler returned: delete a temporary file only
  // later. download_name, when given, sets an attachment disposition. Status
  // stays as set (200 by default).
  void SendFile(const std::string& path, const std::string& content_type, const std::string& download_name = "");
  // Streams the body (chunked, never compressed): fn runs on the request's worker
  // after the handler returned and the headers were sent. Server-sent events use
  // "text/event-stream". Set `status` before calling.
  void Stream(const std::string& content_type, std::function<void(StreamWriter&)> fn);
  // True once a handler set a body, a stream or a file.
  bool Written() const;
  // Drops whatever was written: status st, no body, stream, file or content headers.
  void Reset(int st);

 private:
  bool written_ = false;
};

using Handler = std::function<void(Request&, Response&)>;

// Route registration. Patterns have literal segments, {name} segments and a final
// "*". A group's "/" route answers the group path with and without a final slash.
class Routes {
 public:
  virtual ~Routes() = default;
  virtual void Handle(const std::string& method, const std::string& pattern, Handler h) = 0;
  // Every method.
  virtual void Any(const std::string& pattern, Handler h) = 0;
  // Routes below prefix; Group("/users").Get("/", h) serves /api/users and /api/users/.
  virtual std::unique_ptr<Routes> Group(const std::string& prefix) = 0;

  void Get(const std::string& p, Handler h) { Handle("GET", p, std::move(h)); }
  void Post(const std::string& p, Handler h) { Handle("POST", p, std::move(h)); }
  void Put(const std::string& p, Handler h) { Handle("PUT", p, std::move(h)); }
  void Delete(const std::string& p, Handler h) { Handle("DELETE", p, std::move(h)); }
  void Patch(const std::string& p, Handler h) { Handle("PATCH", p, std::move(h)); }

  // A POST route whose multipart body may reach max_bytes (its file parts go to
  // disk), above the common upload cap, for an administrator's session. Other
  // bodies and other users keep the usual caps.
  virtual void PostUpload(const std::string& pattern, size_t max_bytes, Handler h) {
    (void)max_bytes;
    Post(pattern, std::move(h));
  }
};

// A prefix mount (Group) whose routes are written with their full paths
// ("/api/obox/mapping"), so a search for a path finds where it is registered. A
// pattern below `prefix` is registered there, `prefix` itself as the group's "/";
// any other is taken as relative to it, as Group's are. `parent_path` is where
// `parent` itself is mounted (the /api group's handlers pass "/api").
std::unique_ptr<Routes> MountFullPaths(Routes& parent, const std::string& prefix, const std::string& parent_path = "");

// Access. The access guard in front of every /api route (and /config, /uploads)
// answers 401 without a live session, so a handler always finds req.session set,
// except on the open routes (login, health, about, product info) and on the
// configuration routes asked from the server machine itself.
inline constexpr const char* kMsgSessionInvalid = "Sesi tidak valid, silakan login kembali";
inline constexpr const char* kMsgAdminOnly = "Akses ditolak: hanya administrator";

// For administrator-only operations (role 1): returns true for an administrator;
// otherwise writes 403 "01" "Akses ditolak: hanya administrator" (401 without a
// session) and returns false. Use at the top of the handler:
//   if (!http::RequireAdmin(req, res)) return;
bool RequireAdmin(const Request& req, Response& res);
// The same as a route option: api.Post("/raw-query", http::AdminOnly(handler)).
Handler AdminOnly(Handler h);

// URL helpers.
std::string PathUnescape(std::string_view s);   // %XX only
std::string QueryUnescape(std::string_view s);  // %XX and '+' as blank
std::multimap<std::string, std::string> ParseQuery(std::string_view raw_query);

// Content type from a file name's extension ("application/octet-stream" when unknown).
std::string ContentTypeByExtension(const std::string& path);
// ASCII case-insensitive equality (header values such as "Upgrade").
bool HeaderEquals(std::string_view a, std::string_view b);

}  // namespace tarvik::http
