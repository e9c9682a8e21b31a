// A demo bank of realistic size for trying the pages at scale: many customers,
// loans and savings accounts with their month-end history rows.
#pragma once

#include <string>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::demobank {

// Adds `loans` loan accounts and `savings` savings accounts (with one customer
// for every two savings accounts) spread over the demo's offices, each with a
// history row at the month end `tanggal`. Generated in the server with its
// sequence tables, so a million rows take seconds, not a million statements.
Status AddScale(database::Executor& main, int loans, int savings, const std::string& tanggal);

}  // namespace tarvik::demobank
