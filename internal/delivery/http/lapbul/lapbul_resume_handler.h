// The summary routes of the monthly report. The summaries themselves arrive with
// their own service; until then both routes answer 501.
#pragma once

#include "internal/delivery/http/api.h"

namespace tarvik::http::lapbul {

class LapbulResumeHandler {
 public:
  void GetResume(Request& req, Response& res);
  void GetResumeCore(Request& req, Response& res);
};

// The reply of a route whose feature is not built yet: HTTP 501.
void NotImplemented(Request& req, Response& res);

}  // namespace tarvik::http::lapbul
