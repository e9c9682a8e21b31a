// The body and reply helpers every OBOX handler uses: the report modules' shared ones.
#pragma once

#include "internal/delivery/http/report/json_body.h"

namespace tarvik::http::obox {

using report::DecodeObject;
using report::IdVal;
using report::RequestVal;
using report::StrVal;
using report::WriteEnvelope;
using report::WriteJSON;

}  // namespace tarvik::http::obox
