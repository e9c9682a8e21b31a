// The batch writer of the segment builder: one multi-row INSERT … ON DUPLICATE
// KEY UPDATE per segment buffer, written at 1000 rows by the builders and at the
// end by FlushAll. Records are numbered as they enter a buffer, in the order of
// the computation's source; the batches of one segment are written one after
// the other in the order they were cut, those of different segments side by
// side.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <set>

#include "internal/service/report/batch_writer.h"
#include "internal/service/slik/function_slik.h"
#include "internal/service/slik/segment_common.h"
#include "internal/service/slik/segment_row.h"
#include "pkg/database/server_errors.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/tablemap/tablemap.h"
#include "pkg/text/text.h"
#include "pkg/utils/calendar.h"
#include "pkg/utils/value.h"

namespace tarvik::service::slik {
namespace {

constexpr size_t kBatchRows = 1000;
// How far ahead of the earliest row still being built a row's records may wait
// to join the buffers.
constexpr int64_t kRowsAhead = 8 * kBatchRows;

// How each segment is written: its definition (columns, table, key) and the
// name of its flush in the log.
struct Segment {
  const char* code;
  const char* op;
  const tablemap::SlikSegment* def = nullptr;
  const SegmentShape* shape = nullptr;
};

const std::vector<Segment>& WriterSegments() {
  static const std::vector<Segment> segs = [] {
    // clang-format off
    std::vector<Segment> out = {
        {"D01", "flushD01Locked"},
        {"D02", "flushD02Locked"},
        {"F01", "flushF01Locked"},
        {"F06", "flushF06Locked"},
        {"P01", "flushP01Locked"},
        {"A01", "flushA01Locked"},
        {"M01", "flushM01Locked"},
        {"K01", "flushK01Locked"},
    };
    // clang-format on
    for (auto& s : out) {
      s.def = tablemap::FindSlikSegment(s.code);
      s.shape = new SegmentShape(s.code, *s.def->Layout);  // lives as long as the process
    }
    return out;
  }();
  return segs;
}

std::string StripTicks(std::string_view s) {
  while (!s.empty() && s.front() == '`') s.remove_prefix(1);
  while (!s.empty() && s.back() == '`') s.remove_suffix(1);
  return std::string(s);
}

bool ValidDate(const std::string& s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  auto num = [&s](size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
    return v;
  };
  int y = num(0, 4), m = num(5, 2), d = num(8, 2);
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  return d <= utils::DaysInMonth(y, m);
}

// "`schema`.`table`" as its two names; false for any other text.
bool SplitQualified(const std::string& table, std::string& schema, std::string& name) {
  auto dot = table.find("`.`");
  if (dot == std::string::npos || table.size() < dot + 4) return false;
  schema = table.substr(1, dot - 1);
  name = table.substr(dot + 3, table.size() - dot - 4);
  return true;
}

// Writers of one segment's batches at once. One: side by side, writers of the
// same table met on its last pages and the database spent two to three times
// the processor time on the same rows, for no shorter run.
constexpr size_t kSegmentWriters = 1;

}  // namespace

thread_local FunctionSlik::Pending* FunctionSlik::collecting_ = nullptr;
thread_local const FunctionSlik* FunctionSlik::collecting_for_ = nullptr;

std::string FunctionSlik::resolveSLIKTable(std::string_view prefix, std::string_view name) {
  std::string p = StripTicks(prefix);
  auto dot = p.find('.');
  if (dot == std::string::npos) return database::Quote(p + std::string(name));
  std::string db = StripTicks(p.substr(0, dot));
  std::string tbl = StripTicks(p.substr(dot + 1)) + std::string(name);
  return database::Quote(db) + "." + database::Quote(tbl);
}

// Values of written records kept per segment: about what a segment has in
// flight between its builders and its writers (the rows ahead, the buffer and
// the queued batches).
constexpr size_t kSpareRecords = 2 * kRowsAhead;

FunctionSlik::Record FunctionSlik::newRecord(Seg s) {
  std::vector<database::Param> storage;
  {
    std::lock_guard lock(spare_[s].mu);
    auto& spare = spare_[s].values;
    if (!spare.empty()) {
      storage = std::move(spare.back());
      spare.pop_back();
    }
  }
  return Record(*WriterSegments()[s].shape, std::move(storage));
}

void FunctionSlik::spareValues(Seg s, std::vector<Numbered>& rows) {
  std::lock_guard lock(spare_[s].mu);
  auto& spare = spare_[s].values;
  for (auto& r : rows) {
    if (spare.size() >= kSpareRecords) break;
    spare.push_back(std::move(r.values.Values()));
  }
}

std::string FunctionSlik::targetTable(std::string_view prefix, std::string_view name) const {
  std::shared_ptr<const WorkTables> work;
  {
    std::lock_guard lock(work_mu_);
    work = work_;
  }
  std::string p = StripTicks(prefix);
  auto dot = p.find('.');
  if (work && dot != std::string::npos)
    if (auto it = work->find(StripTicks(p.substr(dot + 1)) + std::string(name)); it != work->end())
      return database::Qualified(StripTicks(p.substr(0, dot)), it->second);
  return resolveSLIKTable(prefix, name);
}

size_t FunctionSlik::Buffered(std::string_view segment) const {
  std::lock_guard lock(buf_mu_);
  const auto& segs = WriterSegments();
  for (size_t i = 0; i < segs.size(); ++i)
    if (segment == segs[i].code) return buf_[i].size();
  return 0;
}

// The first corrections of a run are logged one by one; the rest only counted.
constexpr int64_t kLoggedCorrections = 200;
// A column of the definition that the written table lacks: its values go as they are.
constexpr int64_t kNotInTable = -2;

// A value the column cannot hold would be cut or zeroed by the server without a
// word; cut it here on a character boundary (or make a bad date null) and count it.
void FunctionSlik::fixValues(Seg s, const std::string& table, std::vector<database::Param>& rec) {
  const SegmentShape& shape = *WriterSegments()[s].shape;
  const std::vector<int64_t>* limits;
  {
    std::lock_guard limits_lock(limits_mu_);
    auto it = limits_.find(table);
    if (it == limits_.end()) {
      std::map<std::string, int64_t> lim;
      auto n = names();
      std::string schema, tbl;
      if (n.db && SplitQualified(table, schema, tbl)) {
        auto rows = n.db->Query(
            "SELECT COLUMN_NAME AS c, DATA_TYPE AS t, CHARACTER_MAXIMUM_LENGTH AS l FROM information_schema.COLUMNS "
            "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
            schema, tbl);
        if (rows)
          for (const auto& r : *rows) {
            std::string t = text::ToLower(r["t"].Text());
            int64_t l = (t == "date" || t == "datetime" || t == "timestamp") ? -1 : r["l"].AsInt();
            lim[text::ToLower(r["c"].Text())] = l;
          }
      }
      // Looked up by the definition's positions once per table, not by name for every value.
      std::vector<int64_t> by_column(shape.size(), kNotInTable);
      for (size_t i = 0; i < shape.size(); ++i)
        if (auto l = lim.find(shape.LowerName(i)); l != lim.end()) by_column[i] = l->second;
      it = limits_.emplace(table, std::move(by_column)).first;
    }
    // Entries stay in place until the next run begins.
    limits = &it->second;
  }
  for (size_t i = 0; i < shape.size() && i < rec.size() && i < limits->size(); ++i) {
    auto* str = std::get_if<std::string>(&rec[i].v);
    if (!str) continue;
    const int64_t limit = (*limits)[i];
    if (limit == kNotInTable) continue;
    if (limit == -1) {
      if (str->empty()) continue;
      if (std::string d = seg::DateOnly(*str); ValidDate(d)) {
        *str = std::move(d);
      } else {
        // Named in the log, so the run's "nilai dipotong atau dikosongkan" can be looked up.
        if (corrections_.fetch_add(1) < kLoggedCorrections)
          logger::Printf("✂️ [SLIK] %s kolom %s: \"%s\" bukan tanggal, dikosongkan", table, shape.Name(i), *str);
        str->clear();
      }
    } else if (limit > 0 && str->size() > static_cast<size_t>(limit) &&
               text::CharCount(*str) > static_cast<size_t>(limit)) {
      if (corrections_.fetch_add(1) < kLoggedCorrections)
        logger::Printf("✂️ [SLIK] %s kolom %s: \"%s\" dipotong menjadi %d karakter", table, shape.Name(i), *str,
                       limit);
      *str = std::string(text::CutToChars(*str, static_cast<size_t>(limit)));
    }
  }
}

Status FunctionSlik::NumberAfterLast(const std::string& prefix, const std::vector<std::string>& tables) {
  const auto& segs = WriterSegments();
  auto n = names();
  if (!n.db) return Fail("koneksi database utama belum aktif");
  for (const auto& t : tables)
    for (size_t i = 0; i < segs.size(); ++i) {
      if (t != segs[i].def->Table) continue;
      const std::string table = targetTable(prefix, t);
      auto last = report::LastId(*n.db, table);
      if (!last) return Fail(last.error());
      std::lock_guard lock(buf_mu_);
      next_id_[i] = *last + 1;
    }
  return {};
}

FunctionSlik::RowScope::RowScope(FunctionSlik& fs, int64_t seq, int64_t rows) : fs_(fs), seq_(seq) {
  pending_.rows = rows;
  collecting_ = &pending_;
  collecting_for_ = &fs_;
}

FunctionSlik::RowScope::~RowScope() {
  collecting_ = nullptr;
  collecting_for_ = nullptr;
  fs_.commitRow(seq_, std::move(pending_));
}

void FunctionSlik::bufferLocked(Seg s, const std::string& prefix, Record rec, std::vector<Seg>& full) {
  pref_buf_ = prefix;
  buf_[s].push_back({next_id_[s]++, std::move(rec)});
  if (buf_[s].size() < kBatchRows) return;
  Batch b{prefix, {}, writes_};
  b.rows.swap(buf_[s]);
  buf_[s].reserve(kBatchRows);
  {
    std::lock_guard lock(queue_mu_);
    queues_[s].batches.push_back(std::move(b));
  }
  full.push_back(s);
}

void FunctionSlik::commitRow(int64_t seq, Pending pending) {
  std::vector<Seg> full;
  {
    auto t0 = std::chrono::steady_clock::now();
    std::unique_lock lock(buf_mu_);
    buf_wait_ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
    row_turn_.wait(lock, [&] { return seq < next_row_ + kRowsAhead; });
    waiting_.emplace(seq, std::move(pending));
    const int64_t from = next_row_;
    for (auto it = waiting_.begin(); it != waiting_.end() && it->first == next_row_; it = waiting_.erase(it)) {
      next_row_ += it->second.rows;
      for (int s = 0; s < kSegs; ++s)
        for (auto& rec : it->second.recs[s]) bufferLocked(static_cast<Seg>(s), it->second.prefix, std::move(rec), full);
    }
    if (next_row_ != from) row_turn_.notify_all();
  }
  // Written after the lock is released: the other workers keep building meanwhile.
  for (Seg s : full) writeQueued(s);
}

void FunctionSlik::writeQueued(Seg s) {
  constexpr size_t kQueuedBatches = 4;
  std::unique_lock lock(queue_mu_);
  auto& q = queues_[s];
  queue_cv_.wait(lock, [&] { return q.writing < kSegmentWriters || q.batches.size() < kQueuedBatches; });
  // Whoever finishes a batch starts the next one, so a batch left waiting
  // here is always taken up.
  while (!q.batches.empty() && q.writing < kSegmentWriters) {
    Batch b = std::move(q.batches.front());
    q.batches.pop_front();
    ++q.writing;
    lock.unlock();
    queue_cv_.notify_all();
    (void)writeBatch(s, b.prefix, std::move(b.rows), b.writes);  // a failure is counted in the run's writes
    lock.lock();
    --q.writing;
  }
  lock.unlock();
  queue_cv_.notify_all();
}

Status FunctionSlik::flushLocked(Seg s, const std::string& prefix) {
  if (buf_[s].empty()) return {};
  std::vector<Numbered> rows;
  rows.swap(buf_[s]);
  auto& q = queues_[s];
  {
    // After every batch cut before it.
    std::unique_lock lock(queue_mu_);
    queue_cv_.wait(lock, [&] { return q.writing == 0 && q.batches.empty(); });
    ++q.writing;
  }
  Status st = writeBatch(s, prefix, std::move(rows), writes_);
  {
    std::lock_guard lock(queue_mu_);
    --q.writing;
  }
  queue_cv_.notify_all();
  return st;
}

Status FunctionSlik::writeBatch(Seg s, const std::string& prefix, std::vector<Numbered> rows,
                                report::JobWrites* writes) {
  if (rows.empty()) return {};
  const auto& seg = WriterSegments()[s];
  std::string table = targetTable(prefix, seg.def->Table);

  // The id the run gave each record leads every group; the values follow in the
  // definition's column order, each bound to the column it was set for.
  const SegmentInsert ins = MakeSegmentInsert(*seg.shape, table);
  // Each record is bound where it lies, behind its id.
  std::vector<database::LedRow> bound;
  bound.reserve(rows.size());
  Status bad_row;
  for (size_t i = 0; i < rows.size(); ++i) {
    fixValues(s, table, rows[i].values.Values());
    if (bad_row = report::CompleteNumberedRow(rows[i].id, rows[i].values); !bad_row) break;
    bound.push_back({rows[i].id, &rows[i].values.Values()});
  }
  Status st;
  auto n = names();
  if (!bad_row) {
    st = Fail(bad_row.error());
  } else if (!n.db) {
    st = Fail("koneksi database utama belum aktif");
  } else {
    auto lanes = writeLanes(n.db);
    // A deadlock with another statement on the table is retried.
    for (int attempt = 0;; ++attempt) {
      st = lanes->lanes.Run([&](database::PreparedInserts& prepared) -> Status {
        if (auto r = prepared.InsertRows(ins.head, ins.group, ins.tail, bound); !r) return Fail(r.error());
        return {};
      });
      if (st || attempt >= 4 || !database::IsDeadlock(st.error())) break;
    }
  }
  spareValues(s, rows);
  if (!st) {
    logger::Printf("❌ [SLIK] %s error (%s): %v", seg.op, table, st.error());
    if (writes) writes->Record(std::string("flush ") + seg.code, st.error());
    return st;
  }
  logger::Printf("📥 [SLIK] Flushed %d baris %s ke %s", rows.size(), seg.code, table);
  return {};
}

std::shared_ptr<FunctionSlik::WriteLanes> FunctionSlik::writeLanes(const database::Handle& db) {
  std::lock_guard lock(lanes_mu_);
  if (!write_lanes_ || write_lanes_->db != db) write_lanes_ = std::make_shared<WriteLanes>(db);
  return write_lanes_;
}

void FunctionSlik::append(Seg s, const std::string& prefix, Record rec) {
  std::vector<Record> one;
  one.push_back(std::move(rec));
  appendMany(s, prefix, std::move(one));
}

void FunctionSlik::appendMany(Seg s, const std::string& prefix, std::vector<Record> recs) {
  if (collecting_ && collecting_for_ == this) {
    collecting_->prefix = prefix;
    for (auto& r : recs) collecting_->recs[s].push_back(std::move(r));
    return;
  }
  std::vector<Seg> full;
  {
    auto t0 = std::chrono::steady_clock::now();
    std::lock_guard lock(buf_mu_);
    buf_wait_ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
    for (auto& r : recs) bufferLocked(s, prefix, std::move(r), full);
  }
  for (Seg f : full) writeQueued(f);
}

Status FunctionSlik::FlushAll(const std::string& prefix_in) {
  std::lock_guard lock(buf_mu_);
  std::string prefix = prefix_in.empty() ? pref_buf_ : prefix_in;
  std::string notes;
  for (int s = 0; s < kSegs; ++s) {
    auto st = flushLocked(static_cast<Seg>(s), prefix);
    if (!st) notes += (notes.empty() ? "" : "; ") + std::string(WriterSegments()[s].code) + ": " + st.error().Message();
  }
  if (!notes.empty()) {
    logger::Printf("⚠️ [SLIK] FlushAll selesai dengan catatan error: %s", notes);
    return Fail("kendala flush batch SLIK: " + notes);
  }
  logger::Printf("✅ [SLIK] FlushAll selesai: seluruh buffer batch berhasil disimpan ke database");
  return {};
}

}  // namespace tarvik::service::slik
