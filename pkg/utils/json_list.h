// A JSON object body with one member that may hold a very large list (a bulk
// insert's rows): the other members are read as a document, the list's items
// one at a time, so the body is never held as a whole document (which costs
// several times the text).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "pkg/errors/error.h"

namespace tarvik::utils {

// The most values the body outside its list, and each item of the list, may
// hold (a row of the widest table has a few hundred columns).
inline constexpr int64_t kMaxListPartValues = 20'000;

// Picks the list member by its key.
using ListKey = std::function<bool(std::string_view key)>;

struct ListedBody {
  // The body without the list member; the value itself when it is no object.
  nlohmann::json head;
  bool has_list = false;       // the member is present and not null
  bool list_is_array = false;  // ... and an array
  int64_t items = 0;           // items of the array
  bool all_objects = true;     // every item is an object
};

// Reads `text` once. Fails (Invalid) when it is not one JSON value, or a part
// holds more than kMaxListPartValues values.
Result<ListedBody> ScanListedBody(std::string_view text, const ListKey& is_list);

// Hands each item of the list member's array to `each`, in order, one at a
// time; `each` returns false to stop. Fails (Invalid) when `text` is not JSON.
Status EachListItem(std::string_view text, const ListKey& is_list,
                    const std::function<bool(const nlohmann::json&)>& each);

}  // namespace tarvik::utils
