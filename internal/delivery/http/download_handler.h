// GET /api/unduhan/status: whether a download the page started (its
// X-Unduhan-Id) still waits for its export's turn. Open to every session; each
// session sees only its own downloads.
#pragma once

#include "pkg/httpapi/api.h"

namespace tarvik::http {

// The header a download names itself by; the router puts the request's work
// under it (utils::DownloadScope).
inline constexpr const char* kDownloadIdHeader = "X-Unduhan-Id";

class DownloadHandler {
 public:
  static void RegisterRoutes(Routes& api);

  // ?id=<the download's id>. 200 "00" with {"menunggu": true, "keterangan":
  // "Urutan ke-1 dalam antrean ekspor; …"} while it waits; {"menunggu": false,
  // "keterangan": ""} otherwise, another session's download included.
  // 400 "02" "Id unduhan tidak valid" for an id no download can have.
  static void Status(Request& req, Response& res);
};

}  // namespace tarvik::http
