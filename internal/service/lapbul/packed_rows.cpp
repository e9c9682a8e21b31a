#include "internal/service/lapbul/packed_rows.h"
#include "pkg/database/table_names.h"

#include <cctype>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>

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
        case kInt:
          v = Get<int64_t>(p);
          break;
        case kUint:
          v = Get<uint64_t>(p);
          break;
        case kDouble:
          v = Get<double>(p);
          break;
        case kBool:
          v = *p++ != 0;
          break;
        case kText: {
          const auto len = Get<uint32_t>(p);
          v = std::string(p, len);
          p += len;
          break;
        }
        default:
          break;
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

namespace {

// A history this many ids wide or wider is read in id ranges.
constexpr int64_t kSplitIds = 100000;

// Whether the table's primary key leads with `id`, and whether an index leads
// with `tanggal`; neither when it cannot be probed.
std::pair<bool, bool> KeyedById(database::Executor& db, const std::string& schema, const std::string& table) {
  // A bank's table may be keyed otherwise, or missing.
  database::ExpectFailures probe;
  auto keyed = db.QueryRow(
      "SELECT SUM(INDEX_NAME = 'PRIMARY' AND COLUMN_NAME = 'id'), SUM(COLUMN_NAME = 'tanggal') FROM "
      "information_schema.STATISTICS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND SEQ_IN_INDEX = 1",
      schema, database::TableName(schema, table));
  if (!keyed || !*keyed) return {false, false};
  return {(**keyed)[0].AsInt() > 0, (**keyed)[1].AsInt() > 0};
}

}  // namespace

std::string IdOrder(database::Executor& db, const std::string& schema, const std::string& table,
                    const std::string& alias) {
  return KeyedById(db, schema, table).first ? " ORDER BY " + alias + ".id" : "";
}

std::vector<IdRange> HistoryIdRanges(database::Executor& db, const std::string& schema, const std::string& table,
                                     const std::string& alias, const std::string& date, int parts) {
  const int64_t count = std::max(parts, 1);
  std::optional<std::pair<int64_t, int64_t>> span;
  const auto [by_id, dated] = KeyedById(db, schema, table);
  const std::string order = by_id ? " ORDER BY " + alias + ".id" : "";
  {
    // A bank's history may be missing: read whole then.
    database::ExpectFailures probe;
    if (by_id) {
      const std::string from = " FROM " + database::Qualified(schema, table);
      auto read_span = [&](const Result<std::optional<database::Row>>& r) {
        if (r && *r && !(**r)[0].IsNull()) span = std::make_pair((**r)[0].AsInt(), (**r)[1].AsInt());
      };
      // Ranges cut from a many-day history's whole span would leave the day in
      // one or two of them, read on one connection and held whole; an index on
      // the date gives the day's own span in a few lookups.
      bool by_date = false;
      if (dated)
        if (auto r = db.QueryRow("SELECT MIN(id), MAX(id)" + from + " WHERE tanggal = ?", date)) {
          by_date = true;
          read_span(r);
        }
      if (!by_date) read_span(db.QueryRow("SELECT MIN(id), MAX(id)" + from));
    }
  }
  if (!span || span->second - span->first + 1 < kSplitIds || count == 1) return {IdRange{"", {}, order}};
  const std::string id = alias + ".id";
  const int64_t step = (span->second - span->first) / count + 1;
  std::vector<IdRange> out;
  for (int64_t k = 0; k < count; ++k) {
    // The first and last ranges are open-ended: every row lands in exactly one.
    const int64_t from = span->first + step * k;
    if (k == 0) {
      out.push_back({" AND " + id + " < ?", {from + step}, order});
    } else if (k + 1 == count) {
      out.push_back({" AND " + id + " >= ?", {from}, order});
    } else {
      out.push_back({" AND " + id + " >= ? AND " + id + " < ?", {from, from + step}, order});
    }
  }
  return out;
}

}  // namespace tarvik::service::lapbul
