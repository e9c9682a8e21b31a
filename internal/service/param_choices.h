// System parameters whose value the reports compare with a fixed set: the
// ledger balance method, the core-banking generation and the on/off switches.
// Any other value of such a key silently acts as one of them (a typo in the
// method selects the journal), so the editor offers the set and refuses others.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pkg/errors/error.h"

namespace tarvik::service {

struct ParamChoices {
  std::string_view key;
  std::vector<std::string_view> values;  // as the editor offers them
  std::string_view meaning;              // what choosing among them does
};

// Every parameter with a known set, by key.
const std::vector<ParamChoices>& KnownParamChoices();
// The set of the key (compared as stored, without blanks around it); nullptr
// when the key takes any text.
const ParamChoices* ChoicesOf(std::string_view key);
// The value to store: the participant code SCV_KODE_KEPESERTAAN_LPS trimmed
// when it is six digits or empty, Invalid otherwise; one of the key's set in its offered spelling when it
// matches one (trimmed, any letter case), the value unchanged when it is empty
// or the key has no set; Invalid, naming the key and its values, otherwise.
Result<std::string> CheckParamValue(std::string_view key, std::string_view value);

}  // namespace tarvik::service
