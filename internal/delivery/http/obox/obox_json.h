// The body and reply helpers every OBOX handler uses: the report modules' shared ones.
#pragma once

#include "internal/delivery/http/report/json_body.h"

namespace tarvik::http::obox {

using report::decodeObject;
using report::idVal;
using report::requestVal;
using report::strVal;
using report::writeEnvelope;
using report::writeJSON;

}  // namespace tarvik::http::obox
