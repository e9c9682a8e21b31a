// A set of text keys held flat: their bytes in one buffer and an open-addressed
// table of their numbers, so that a set of a million customers' keys costs a
// few allocations instead of one node per key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvik::service::scv {

class KeySet {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // The key's number (keys are numbered 0, 1, … as they are added), and
  // whether this call added it.
  std::pair<size_t, bool> Insert(std::string_view key);
  // The key's number, or kNone.
  size_t Find(std::string_view key) const;
  bool Contains(std::string_view key) const { return Find(key) != kNone; }
  size_t size() const { return hashes_.size(); }
  bool empty() const { return hashes_.empty(); }
  std::string_view Key(size_t number) const {
    size_t start = number ? ends_[number - 1] : 0;
    return std::string_view(bytes_).substr(start, ends_[number] - start);
  }

 private:
  size_t Slot(std::string_view key, uint64_t hash) const;
  void Grow();

  std::string bytes_;
  std::vector<size_t> ends_;
  std::vector<uint64_t> hashes_;
  // 0 free, else the key's number + 1 and, above it, the hash's high half: a
  // probe passes over other keys without reading them.
  std::vector<uint64_t> slots_;
};

// Each key's code, flat as well: the keys in a KeySet and a number per key into
// the distinct codes (a map by customer holds a handful of codes). The maps read
// from one source table share its keys; they are set on one thread, then only
// read.
class KeyCodes {
 public:
  KeyCodes() : keys_(std::make_shared<KeySet>()) {}
  explicit KeyCodes(std::shared_ptr<KeySet> keys) : keys_(std::move(keys)) {}

  // Sets the key's code, replacing the one it had.
  void Set(std::string_view key, std::string_view code);
  std::optional<std::string_view> Find(std::string_view key) const;
  // The keys with a code in this map.
  size_t size() const { return coded_; }
  bool empty() const { return coded_ == 0; }

 private:
  static constexpr uint32_t kNoCode = static_cast<uint32_t>(-1);

  std::shared_ptr<KeySet> keys_;
  KeySet codes_;
  std::vector<uint32_t> code_of_;  // by key number; kNoCode where this map has none
  size_t coded_ = 0;
};

}  // namespace tarvik::service::scv
