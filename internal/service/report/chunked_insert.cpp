/*
 * Collects rows in Add and sends them through Send as one INSERT when a limit is reached, the
 * column list changes or Flush is called. The caller must call Flush at the end, as the destructor
 * sends nothing. Failed and refused rows both end in Count, which keeps the first error.
 */
#include "internal/service/report/chunked_insert.h"

#include <algorithm>
#include <variant>

#include "pkg/errors/format.h"

namespace tarvik::service::report {

namespace {

// The server counts a prepared statement's parameters in 16 bits. With 100 columns a statement
// therefore carries at most 655 rows.
constexpr size_t kMaxPlaceholders = 65535;
// Rows held between statements: enough for few round trips, small beside the server's packet.
constexpr size_t kMaxChunkBytes = 4u << 20;

size_t ParamBytes(const database::Param& p) {
  if (const auto* s = std::get_if<std::string>(&p.v)) return s->size() * 2 + 4;  // escaped and quoted, at worst
  return 24;
}

std::string Head(const TableRef& t, const std::vector<std::string>& cols) {
  std::string sql = "INSERT INTO " + t.Qualified() + " (";
  for (size_t i = 0; i < cols.size(); ++i) sql += (i ? ", " : "") + database::Quote(cols[i]);
  return sql + ") VALUES ";
}

std::string Tuple(size_t n) { return "(" + database::Placeholders(n) + ")"; }

}  // namespace

ChunkedInsert::ChunkedInsert(database::Executor& tx, TableRef table, bool stop_at_first)
    : tx_(tx), table_(std::move(table)), stop_at_first_(stop_at_first) {
  // This cap stands when the server's limit cannot be read. Otherwise half the packet size applies
  // if smaller: a 1 MB packet gives 512 KB.
  max_bytes_ = kMaxChunkBytes;
  database::ExpectFailures probe;
  if (auto pkt = tx_.QueryRow("SELECT @@max_allowed_packet"); pkt && pkt->has_value())
    max_bytes_ = std::min(max_bytes_, static_cast<size_t>((**pkt)[0].AsInt()) / 2);
}

void ChunkedInsert::Refuse(const Error& why, int64_t label) {
  // A lost transaction shows in the next Add or Flush.
  if (stop_at_first_ && failed_ == 0) (void)Flush();
  Count(why, label);
}

void ChunkedInsert::Count(const Error& why, int64_t label) {
  ++failed_;
  if (first_) return;
  first_ = label > 0 ? fmt::Errorf("baris %d: %w", label, why) : why;
  first_cause_ = why;
  first_label_ = label;
}

Status ChunkedInsert::Add(const std::vector<std::string>& columns, std::vector<database::Param> values, int64_t label) {
  if (columns != columns_) {
    if (auto st = Flush(); !st) return st;
    columns_ = columns;
  }
  size_t row_bytes = 4;
  for (const auto& v : values) row_bytes += ParamBytes(v);
  const size_t per_row = std::max<size_t>(1, columns_.size());
  // The check comes before the row is queued, so the waiting rows go out without it. A row larger
  // than max_bytes_ is still accepted and travels alone.
  if (!rows_.empty() && ((rows_.size() + 1) * per_row > kMaxPlaceholders || bytes_ + row_bytes > max_bytes_))
    if (auto st = Send(); !st) return st;
  bytes_ += row_bytes;
  rows_.push_back(std::move(values));
  labels_.push_back(label);
  return {};
}

Status ChunkedInsert::Flush() { return rows_.empty() ? Status{} : Send(); }

bool ChunkedInsert::StillOpen() {
  auto r = tx_.QueryRow("SELECT @@in_transaction");
  // No answer counts as a closed transaction, because a lost connection cannot reply.
  return r && r->has_value() && (**r)[0].AsInt() == 1;
}

Status ChunkedInsert::Send() {
  const std::string head =
      columns_.empty() ? "INSERT INTO " + table_.Qualified() + " () VALUES " : Head(table_, columns_);
  const std::string tuple = Tuple(columns_.size());
  auto run = [&](size_t from, size_t to) {
    std::string sql = head;
    std::vector<database::Param> args;
    for (size_t r = from; r < to; ++r) {
      sql += (r == from ? "" : ", ") + tuple;
      args.insert(args.end(), rows_[r].begin(), rows_[r].end());
    }
    return tx_.ExecV(sql, args);
  };
  Status out;
  auto all = run(0, rows_.size());
  if (all) {
    inserted_ += static_cast<int64_t>(rows_.size());
  } else if (!StillOpen()) {
    // A deadlock or a lost connection ended the transaction with its earlier rows.
    out = Fail(fmt::Errorf("impor %s dibatalkan: %w", table_.table, all.error()));
  } else {
    // The failed statement left none of its rows behind, so repeating them one at a time inserts
    // nothing twice. With the second of three rows at fault, two are inserted and one is counted;
    // with stop_at_first_ one is inserted and the third is never sent.
    for (size_t k = 0; k < rows_.size(); ++k) {
      auto one = run(k, k + 1);
      if (one) {
        ++inserted_;
        continue;
      }
      Count(one.error(), labels_[k]);
      if (!StillOpen()) {
        out = Fail(fmt::Errorf("impor %s dibatalkan: %w", table_.table, *first_));
        break;
      }
      if (stop_at_first_) break;
    }
  }
  rows_.clear();
  labels_.clear();
  bytes_ = 0;
  return out;
}

}  // namespace tarvik::service::report
