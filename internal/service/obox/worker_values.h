// Database values as the OBOX forms read them: as text and as numbers, the
// identity numbers cleaned, quality codes as numbers, and numbers keyed as the
// core's collation compares them.
#pragma once

#include <string>
#include <string_view>

#include "pkg/database/database.h"
#include "pkg/utils/rounding.h"

namespace tarvik::service::obox {

// Without ",", ".", "-", "/", trimmed, at most 25 bytes.
std::string CleanIDNumber(std::string_view s);

// The shortest text that reads back as `d`, in exponent form only from a
// decimal exponent of 6 or below -4 (10 gives "10", 1500000 "1.5e+06").
std::string ShortestGeneral(double d);
// A database value as text: dates as YYYY-MM-DD, doubles in ShortestGeneral
// form, decimals as stored.
std::string StrVal(const database::Value& v);
// A database value as a number: text read from its beginning (1,500.00 gives 1).
double FloatVal(const database::Value& v);
using utils::RoundHalfAway;

// "L" 1, "DP"/"DPK" 2, "KL" 3, "D" 4, "M" 5, else "0".
std::string MapKolekToNum(std::string_view kolek);

// How the core's case-blind, pad-space collation sees an account or customer
// number: the key of a grouped read's row.
std::string CollationKey(std::string_view v);
// The same written into `out`, whose memory a loop over many rows reuses.
void CollationKeyInto(std::string_view v, std::string& out);

}  // namespace tarvik::service::obox
