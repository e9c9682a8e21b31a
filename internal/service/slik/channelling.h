// Which loans the SLIK report leaves out as channelling: the rule that the
// table preparation applies and the summary's explanation of its difference
// reads, kept in one place.
#pragma once

#include <string>
#include <string_view>

namespace tarvik::service::slik {

// The bank's setting: "YA" reports its channelling loans.
inline constexpr const char* kChannellingSetting = "APP_SLIK_SETTING_KREDIT_CHANELLING_DILAPORKAN";

// Whether the report carries channelling loans, given the setting's value:
// the setting filters the second generation only; a first-generation bank
// reports its channelling loans whatever it says.
bool ChannellingReported(std::string_view setting, bool second_generation = true);

// The condition on the loan table (alias `k`) that keeps a loan in the report:
// every loan with an account number, and, unless channelling loans are
// reported, only those without a channelling code.
std::string ReportedLoan(bool channelling_reported);

// The condition (alias `k`) of a loan that carries a channelling code.
std::string ChannellingLoan();

}  // namespace tarvik::service::slik
