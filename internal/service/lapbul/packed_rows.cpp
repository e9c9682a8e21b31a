#include "internal/service/lapbul/packed_rows.h"

#include <cctype>
#include <cstring>
#include <type_traits>

namespace tarvik::service::lapbul {
namespace {

enum Tag : char { kNull, kInt, kUint, kDouble, kBool, kText };

template <class T>
void Put(std::string& buf, T v) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &v, sizeof(T));
  buf.append(bytes, sizeof(T));
}

template <class T>
T Get(const char*& p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  p += sizeof(T);
  return v;
}

}  // namespace

void PackedRows::Add(const std::vector<database::Param>& row) {
  Put<uint32_t>(buf_, static_cast<uint32_t>(row.size()));
  for (const auto& p : row) {
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::monostate>) {
            buf_.push_back(kNull);
          } else if constexpr (std::is_same_v<V, int64_t>) {
            buf_.push_back(kInt);
            Put(buf_, v);
          } else if constexpr (std::is_same_v<V, uint64_t>) {
            buf_.push_back(kUint);
            Put(buf_, v);
          } else if constexpr (std::is_same_v<V, double>) {
            buf_.push_back(kDouble);
            Put(buf_, v);
          } else if constexpr (std::is_same_v<V, bool>) {
            buf_.push_back(kBool);
            buf_.push_back(v ? 1 : 0);
          } else {
            buf_.push_back(kText);
            Put<uint32_t>(buf_, static_cast<uint32_t>(v.size()));
            buf_.append(v);
          }
        },
        p.v);
  }
  ++rows_;
}

void PackedRows::ForEach(const std::function<bool(std::vector<database::Param>&)>& each) const {
  const char* p = buf_.data();
  const char* end = p + buf_.size();
  std::vector<database::Param> row;
  while (p < end) {
    const auto n = Get<uint32_t>(p);
    row.assign(n, database::Param());
    for (auto& v : row) {
      switch (*p++) {
        case kInt: v = Get<int64_t>(p); break;
        case kUint: v = Get<uint64_t>(p); break;
        case kDouble: v = Get<double>(p); break;
        case kBool: v = *p++ != 0; break;
        case kText: {
          const auto len = Get<uint32_t>(p);
          v = std::string(p, len);
          p += len;
          break;
        }
        default: break;
      }
    }
    if (!each(row)) return;
  }
}

std::string CollationKey(std::string_view v) {
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  std::string k(v);
  for (auto& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return k;
}

PackedRows RunParts::Take(const std::string& key) {
  std::lock_guard lock(mu_);
  auto it = parts_.find(key);
  if (it == parts_.end()) return {};
  PackedRows out = std::move(it->second);
  parts_.erase(it);
  return out;
}

}  // namespace tarvik::service::lapbul
