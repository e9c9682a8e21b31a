// The whole demo bank, every part in its order, as the run command creates it.
#pragma once

#include <string>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"
#include "tools/demobank/demobank.h"

namespace tarvik::demobank {

struct WholeBankOptions {
  Options core;
  // A bank of realistic size on request: about this many loans and savings
  // accounts at the January 2024 month end (see AddScale).
  int loans = 0;
  int savings = 0;
};

// Creates every part of the demo bank in `main` (named `main_name`, with its
// snapshot database `<main_name>_re`, which must exist) and `sys`. The first
// failed part stops it; the error names the part's step number.
Status CreateWholeBank(database::Executor& main, database::Executor& sys, const std::string& main_name,
                       const WholeBankOptions& opts);

}  // namespace tarvik::demobank
