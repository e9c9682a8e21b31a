// The body and reply helpers every handler of the monthly report uses: the
// report modules' shared ones, and its envelope, always with HTTP 200.
#pragma once

#include <string>

#include "internal/delivery/http/report/json_body.h"

namespace tarvik::http::lapbul {

using report::ParseId;
using report::StrVal;
using report::WriteJSON;

// {"responseCode","responseMessage"} with status 200.
inline void Reply(Response& res, const std::string& code, const std::string& message) {
  report::WriteEnvelope(res, 200, code, message);
}

}  // namespace tarvik::http::lapbul
