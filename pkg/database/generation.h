// Which databases the server works on. A saved configuration that points the
// server at other databases starts a new generation; whatever the server keeps
// in memory about a bank (run records, job states, probes, parameters,
// balances) belongs to the generation it was learnt in and is learnt afresh in
// the next.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <shared_mutex>

namespace tarvik::database {

// The current generation; starts at 1. Safe for concurrent use.
uint64_t Generation();
// Starts the next generation (the databases changed) and returns it.
uint64_t NextGeneration();

// A map whose entries belong to the generation they were put in: a lookup in a
// later generation finds nothing. Safe for concurrent use.
template <class K, class V>
class GenerationMap {
 public:
  std::optional<V> Find(const K& key) const {
    std::shared_lock lock(mu_);
    if (gen_ != Generation()) return std::nullopt;
    auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    return it->second;
  }
  // An answer learnt in generation `learnt_in` (Generation() before it was
  // asked) is dropped when the databases changed meanwhile.
  void Put(const K& key, V value, uint64_t learnt_in) {
    std::unique_lock lock(mu_);
    if (learnt_in != Generation()) return;
    if (gen_ != learnt_in) {
      map_.clear();
      gen_ = learnt_in;
    }
    map_[key] = std::move(value);
  }

 private:
  mutable std::shared_mutex mu_;
  uint64_t gen_ = 0;
  std::map<K, V> map_;
};

}  // namespace tarvik::database
