// How much body each route may send, in one table beside the menu table: a
// family of routes takes the body its handler needs (a login a few KiB, a grid
// row a row, a register's ticks a list, an import its file) and nothing more.
// The server asks before it reads a byte (413 on the declared or counted size),
// and the router counts a JSON body's values before any handler parses it (413
// past the bound): a document costs its parser about a hundred bytes a value, so
// bytes alone would let a few megabytes of small values cost a gigabyte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarvik::http {

struct BodyLimit {
  std::string_view kind;  // the family's name, for the log and the tests
  // The most body bytes of any content type; an upload's file parts may reach
  // the upload cap instead (see `upload`).
  size_t bytes = 0;
  // The most JSON values (every string, number, literal, array and object, keys
  // included) a JSON body may hold; 0: not counted, the handler reads its
  // list one item at a time and bounds each (a bulk insert's rows).
  int64_t values = 0;
  // The route takes a file: multipart and raw bodies up to the upload cap
  // (or the route's own, for administrators). Its JSON shape (base64) counts
  // `values` like any JSON body.
  bool upload = false;
};

// Bodies of file uploads and bulk row imports: a 100 MiB file and its multipart framing.
inline constexpr size_t kMaxUploadBytes = (size_t(100) << 20) + (size_t(1) << 20);
// Parts of one multipart body: the pages send a file and a few fields.
inline constexpr size_t kMaxFormParts = 64;

// The limit of the route registered as `pattern` for `method`. A route the table
// does not list gets the small form's limit (Router::RoutesWithoutBodyLimit names it).
const BodyLimit& BodyLimitOf(std::string_view method, std::string_view pattern);
// False when no row of the table covers the route, or only its report module's
// fallback row does.
bool BodyLimitListed(std::string_view method, std::string_view pattern);

}  // namespace tarvik::http
