// The body and reply helpers every SCV handler uses: the report modules' shared ones.
#pragma once

#include "internal/delivery/http/report/json_body.h"

namespace tarvik::http::scv {

using report::cleanName;
using report::decodeObject;
using report::idVal;
using report::requestVal;
using report::strVal;
using report::writeEnvelope;
using report::writeJSON;

}  // namespace tarvik::http::scv
