/*
 * Tells a page whether one of its downloads is still queued, by looking the id up under the
 * caller's session token.
 */
#include "internal/delivery/http/download_handler.h"

#include "pkg/response/response.h"
#include "pkg/utils/download_scope.h"

namespace tarvik::http {

void DownloadHandler::RegisterRoutes(Routes& api) { api.Get("/unduhan/status", &DownloadHandler::Status); }

void DownloadHandler::Status(Request& req, Response& res) {
  const std::string id = req.Query("id");
  if (!utils::ValidDownloadId(id)) return response::JSON(res, 400, "02", "Id unduhan tidak valid");
  // Without a session the token is "". The optional's presence becomes "menunggu", its text
  // "keterangan".
  auto waits = utils::DownloadScope::WaitingOf(req.session ? req.session->token : "", id);
  response::JSON(res, 200, "00", waits ? "Unduhan menunggu giliran" : "Unduhan tidak sedang menunggu",
                 {{"menunggu", waits.has_value()}, {"keterangan", waits.value_or("")}});
}

}  // namespace tarvik::http
