/*
 * Numbers text keys through a linear-probing hash table and maps keys to codes on top of it. An
 * insert grows the table first if needed, then probes, then appends the key's bytes, end and hash
 * under the next number.
 */
#include "internal/service/scv/key_set.h"

#include <functional>

namespace tarvik::service::scv {

namespace {

// The low half of a slot holds the number + 1, the high half the hash's upper bits.
constexpr uint64_t kNumberBits = 0xffffffffu;

uint64_t SlotOf(size_t number, uint64_t hash) { return (hash & ~kNumberBits) | (number + 1); }

}  // namespace

// Ends at the key's slot or the first free one, so the table must be non-empty and have a free
// slot; the mask needs a power-of-two size.
size_t KeySet::Slot(std::string_view key, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  const uint64_t high = hash & ~kNumberBits;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    uint64_t s = slots_[i];
    if (s == 0 || ((s & ~kNumberBits) == high && Key((s & kNumberBits) - 1) == key)) return i;
  }
}

void KeySet::Grow() {
  slots_.assign(slots_.empty() ? 1024 : slots_.size() * 2, 0);
  const size_t mask = slots_.size() - 1;
  // The kept hashes place every key again without reading its bytes.
  for (size_t n = 0; n < hashes_.size(); ++n) {
    size_t i = hashes_[n] & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = SlotOf(n, hashes_[n]);
  }
}

std::pair<size_t, bool> KeySet::Insert(std::string_view key) {
  // At most half the table in use keeps the probes short.
  if ((hashes_.size() + 1) * 2 > slots_.size()) Grow();
  const uint64_t hash = std::hash<std::string_view>{}(key);
  size_t i = Slot(key, hash);
  if (slots_[i] != 0) return {(slots_[i] & kNumberBits) - 1, false};
  bytes_.append(key);
  ends_.push_back(bytes_.size());
  hashes_.push_back(hash);
  slots_[i] = SlotOf(hashes_.size() - 1, hash);
  return {hashes_.size() - 1, true};
}

size_t KeySet::Find(std::string_view key) const {
  if (slots_.empty()) return kNone;
  uint64_t s = slots_[Slot(key, std::hash<std::string_view>{}(key))];
  return s == 0 ? kNone : (s & kNumberBits) - 1;
}

void KeyCodes::Set(std::string_view key, std::string_view code) {
  size_t k = keys_->Insert(key).first;
  // Other maps may have added keys to the shared set, so the gap is filled with kNoCode.
  if (k >= code_of_.size()) code_of_.resize(k + 1, kNoCode);
  if (code_of_[k] == kNoCode) ++coded_;
  code_of_[k] = static_cast<uint32_t>(codes_.Insert(code).first);
}

std::optional<std::string_view> KeyCodes::Find(std::string_view key) const {
  size_t k = keys_->Find(key);
  // An unknown key gives kNone, the largest size_t, which the size test also catches.
  if (k >= code_of_.size() || code_of_[k] == kNoCode) return std::nullopt;
  return codes_.Key(code_of_[k]);
}

}  // namespace tarvik::service::scv
