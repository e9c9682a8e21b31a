/*
 * Registers method and pattern routes and picks the one that answers a request. GroupRoutes turns
 * each registration into a full pattern with a mount id and hands it to Add, which stores it
 * already split into segments. Find splits the request path with the same function, decodes it,
 * chooses a mount, and then compares only that mount's routes, so a path inside a mount does not
 * fall back to the root's routes.
 */
#include "internal/delivery/http/route_table.h"

#include <set>

namespace tarvik::http {

namespace {

// Empty segments are kept, so a final slash counts: "/users" gives ["users"], "/users/" gives
// ["users", ""] and "/" gives [""].
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> out;
  size_t start = path.starts_with('/') ? 1 : 0;
  while (true) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) {
      out.push_back(path.substr(start));
      break;
    }
    out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

// Final slashes of the prefix are dropped: "/api/" with "users" gives "/api/users". An empty
// pattern gives the bare prefix, or "/" when nothing is left of it.
std::string Join(const std::string& prefix, const std::string& pattern) {
  std::string p = prefix;
  while (p.ends_with('/')) p.pop_back();
  if (pattern.empty()) return p.empty() ? "/" : p;
  if (!pattern.starts_with('/')) p.push_back('/');
  return p + pattern;
}

// A parameter as every check and action sees it: blanks and control
// characters around it (%20, %09, %0B, ...) are no part of a name.
std::string ParamValue(std::string_view v) {
  // Without the cast, bytes of UTF-8 letters would be negative where char is signed, and count as
  // blanks.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7f'; };
  while (!v.empty() && blank(v.front())) v.remove_prefix(1);
  while (!v.empty() && blank(v.back())) v.remove_suffix(1);
  return std::string(v);
}

bool IsParam(const std::string& seg) { return seg.size() > 2 && seg.front() == '{' && seg.back() == '}'; }

// Literal segments outrank parameters, which outrank the wildcard.
int Rank(const std::string& seg) {
  if (seg == "*") return 1;
  if (IsParam(seg)) return 2;
  return 3;
}

// A failed match may already have written some params, so Find tests with null and passes a map
// only for the winner.
bool MatchSegments(const std::vector<std::string>& pat, const std::vector<std::string>& path,
                   std::map<std::string, std::string>* params) {
  for (size_t i = 0; i < pat.size(); ++i) {
    const std::string& p = pat[i];
    if (p == "*" && i + 1 == pat.size()) {
      std::string rest;
      for (size_t j = i; j < path.size(); ++j) {
        if (j > i) rest.push_back('/');
        rest += path[j];
      }
      if (params) (*params)["*"] = rest;
      return true;
    }
    if (i >= path.size()) return false;
    if (IsParam(p)) {
      std::string value = ParamValue(path[i]);
      // "/users/%20" therefore does not match "/users/{id}".
      if (value.empty()) return false;
      if (params) (*params)[p.substr(1, p.size() - 2)] = std::move(value);
    } else if (p != path[i]) {
      return false;
    }
  }
  return pat.size() == path.size();
}

// The first segment of different rank decides: "/users/me" beats "/users/{id}", 3 against 2. A
// full tie returns false, so Find keeps the route registered first.
bool Better(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    int ra = Rank(a[i]), rb = Rank(b[i]);
    if (ra != rb) return ra > rb;
  }
  return a.size() > b.size();
}

}  // namespace

// Holds a plain pointer to the table, which must outlive every group made from it.
class RouteTable::GroupRoutes : public Routes {
 public:
  GroupRoutes(RouteTable* t, std::string prefix, size_t mount, bool is_root)
      : t_(t), prefix_(std::move(prefix)), mount_(mount), is_root_(is_root) {}

  void Handle(const std::string& method, const std::string& pattern, Handler h) override {
    Register(method, pattern, std::move(h));
  }
  void Any(const std::string& pattern, Handler h) override { Register("", pattern, std::move(h)); }
  void PostUpload(const std::string& pattern, size_t max_bytes, Handler h) override {
    Register("POST", pattern, std::move(h), max_bytes);
  }

  std::unique_ptr<Routes> Group(const std::string& prefix) override {
    std::string full = Join(prefix_, prefix);
    if (is_root_) {
      t_->mounts_.push_back(full);
      return std::make_unique<RouteTable::GroupRoutes>(t_, full, t_->mounts_.size() - 1, false);
    }
    return std::make_unique<RouteTable::GroupRoutes>(t_, full, mount_, false);
  }

 private:
  void Register(const std::string& method, const std::string& pattern, Handler h, size_t upload_limit = 0) {
    if (pattern == "/" && !prefix_.empty()) {
      // A group's "/" answers the group path with and without the final slash.
      t_->Add(method, Join(prefix_, ""), h, mount_, upload_limit);
      // The handler is copied above and moved only here; the other order would leave one route
      // with a moved-from handler.
      t_->Add(method, Join(prefix_, "") + "/", std::move(h), mount_, upload_limit);
      return;
    }
    t_->Add(method, Join(prefix_, pattern), std::move(h), mount_, upload_limit);
  }

  RouteTable* t_;
  std::string prefix_;
  size_t mount_;
  bool is_root_;
};

RouteTable::RouteTable() {
  // Must come first: id 0 is Find's fallback, and the first group then gets id 1.
  mounts_.push_back("");
  root_ = std::make_unique<RouteTable::GroupRoutes>(this, "", 0, true);
}

void RouteTable::Add(const std::string& method, const std::string& full_pattern, Handler h, size_t mount,
                     size_t upload_limit) {
  auto r = std::make_unique<Route>();
  r->upload_limit = upload_limit;
  r->method = method;
  r->pattern = full_pattern;
  r->handler = std::move(h);
  r->mount = mount;
  r->segments = SplitPath(full_pattern);
  // Held by pointer, so the addresses All and Find give out survive the vector's growth.
  routes_.push_back(std::move(r));
}

std::vector<const RouteTable::Route*> RouteTable::All() const {
  std::vector<const Route*> out;
  for (const auto& r : routes_) out.push_back(r.get());
  return out;
}

RouteTable::Found RouteTable::Find(const std::string& method, const std::string& raw_path) const {
  std::vector<std::string> segs = SplitPath(raw_path);
  std::string decoded_path;
  for (auto& s : segs) {
    // Decoded only after splitting, so "a%2Fb" stays one segment.
    s = PathUnescape(s);
    decoded_path += "/" + s;
  }

  size_t mount = 0;
  size_t best_len = 0;
  for (size_t i = 1; i < mounts_.size(); ++i) {
    const std::string& m = mounts_[i];
    // The added slash keeps "/app" from taking "/apple".
    bool hit = decoded_path == m || decoded_path.starts_with(m + "/");
    if (hit && m.size() > best_len) {
      mount = i;
      best_len = m.size();
    }
  }

  Found found;
  const Route* best = nullptr;
  std::set<std::string> allowed;
  bool path_known = false;
  for (const auto& r : routes_) {
    if (r->mount != mount) continue;
    if (!MatchSegments(r->segments, segs, nullptr)) continue;
    path_known = true;
    bool method_ok = r->method.empty() || r->method == method || (method == "HEAD" && r->method == "GET");
    if (!method_ok) {
      // The search goes on: with GET "/users/me" and DELETE "/users/{id}", a DELETE of "/users/me"
      // reaches the second.
      allowed.insert(r->method);
      continue;
    }
    if (!best || Better(r->segments, best->segments)) best = r.get();
  }
  if (best) {
    found.status = 200;
    found.route = best;
    MatchSegments(best->segments, segs, &found.params);
    return found;
  }
  if (path_known) {
    found.status = 405;
    // The set gives each method once, in sorted order, such as "GET, POST".
    for (const auto& m : allowed) found.allow += (found.allow.empty() ? "" : ", ") + m;
  }
  return found;
}

}  // namespace tarvik::http
