// The body and reply helpers every SCV handler uses: the report modules' shared ones.
#pragma once

#include "internal/delivery/http/report/json_body.h"

namespace tarvik::http::scv {

using report::CleanName;
using report::DecodeObject;
using report::IdVal;
using report::RequestVal;
using report::StrVal;
using report::WriteEnvelope;
using report::WriteJSON;

}  // namespace tarvik::http::scv
