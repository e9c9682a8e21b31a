/*
 * Builds the SQL conditions that split the loan table by channelling code; the bank's setting is
 * compared in upper case, so "ya" counts too.
 */
#include "internal/service/slik/channelling.h"

#include "pkg/text/text.h"

namespace tarvik::service::slik {
namespace {

// A loan without a channelling code.
constexpr const char* kOwnLoan = "(k.kode_chanelling IS NULL OR k.kode_chanelling IN ('', '000'))";

}  // namespace

bool ChannellingReported(std::string_view setting, bool second_generation) {
  return !second_generation || text::ToUpper(setting) == "YA";
}

std::string ReportedLoan(bool channelling_reported) {
  std::string cond = "k.no_rekening <> ''";
  if (!channelling_reported) cond += std::string(" AND ") + kOwnLoan;
  return cond;
}

// The parentheses inside kOwnLoan make NOT cover both tests.
std::string ChannellingLoan() { return std::string("NOT ") + kOwnLoan; }

}  // namespace tarvik::service::slik
