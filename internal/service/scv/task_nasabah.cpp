// DN: the report's customers from the core-banking customers that hold a loan,
// a written-off loan, savings or a time deposit at the period end.
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "internal/service/scv/batch_writer.h"
#include "internal/service/scv/key_set.h"
#include "internal/service/scv/query_generator.h"
#include "internal/service/scv/ref_mapping_manager.h"
#include "internal/service/scv/scv_task.h"
#include "internal/service/scv/task_rows.h"
#include "internal/service/sys_param_service.h"
#include "pkg/database/watched_threads.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"
#include "pkg/utils/date.h"

namespace tarvik::service::scv {
namespace {

using NasabahBatch = std::vector<std::vector<database::Param>>;

// The customers holding a balance: a customer's key is one of the holdings'
// keys, or one the customer table gave for a holding's key written otherwise.
struct HolderKeys {
  KeySet held;

  bool Holds(std::string_view customer) const { return held.Contains(customer); }
};

class NasabahTask : public StoppableTask {
 public:
  explicit NasabahTask(TaskEnv env) : env_(std::move(env)) {}

  Status Run(report::Job& job) override {
    auto& db = *env_.db.db;
    const std::string &d10 = env_.period.iso, &d6 = env_.period.yymmdd;
    const std::string& m = env_.db.main_name;
    const bool gen2 = IsPQAGen2(env_.db.db, m, env_.cfg.get());
    std::vector<std::string> holders_sql = gen2 ? env_.query->BuildGen2QueryNasabahHolders(m, m + "_re", d10)
                                                : env_.query->BuildGen1QueryNasabahHolders(m, m + "_re", d6);
    std::string sql = gen2 ? env_.query->BuildGen2QueryNasabah(m) : env_.query->BuildGen1QueryNasabah(m);
    NasabahMaps maps;
    Result<HolderKeys> holders = ReadHoldersAndMaps(job, db, holders_sql, maps);
    job.Update("processing", 5, "🔄 Mulai membaca data nasabah...");
    if (!holders) {
      if (job.Cancelled()) return {};
      return Fail("Error query nasabah: " + holders.error().Message());
    }
    if (job.Cancelled()) return {};
    return WriteCustomers(job, db, sql, *holders, maps);
  }

 private:
  // The holders are read beside the reference maps: two reads the server
  // serves side by side.
  Result<HolderKeys> ReadHoldersAndMaps(report::Job& job, database::DB& db, const std::vector<std::string>& holders_sql,
                                        NasabahMaps& maps) {
    Result<HolderKeys> holders = HolderKeys();
    auto reader = database::WatchedThread([&] { holders = Holders(job, db, holders_sql, env_.db.main_name); });
    RefMaps refs = LoadRefs(*env_.ref, {.by_value = {"scv_ref_kotakab"},
                                        .by_key = {"scv_ref_hub_dgn_bank", "scv_ref_hub_pihak_terkait",
                                                   "scv_ref_gol_nasabah", "scv_ref_jenis_identitas"}});
    reader.join();
    maps = NasabahMaps{.kotakab = refs.TakeValueOnly("scv_ref_kotakab"),
                       .hub_dgn_bank = refs.TakeKeyed("scv_ref_hub_dgn_bank"),
                       .hub_terkait = refs.TakeKeyed("scv_ref_hub_pihak_terkait"),
                       .gol_nasabah = refs.TakeKeyed("scv_ref_gol_nasabah"),
                       .jenis_id = refs.TakeKeyed("scv_ref_jenis_identitas")};
    return holders;
  }

  // Reads the customers, keeps the holders once each and writes their rows
  // into the work copy the runner handed over, fresh and empty.
  Status WriteCustomers(report::Job& job, database::DB& db, const std::string& sql, const HolderKeys& holders,
                        const NasabahMaps& maps) {
    std::string target = env_.Target("scv_nasabah");
    const std::string head = InsertHead("scv_nasabah", target);
    // The rows are numbered here: written by several writers, they keep the
    // read's order.
    auto last = LastId(db, target);
    if (!last) return Fail("Error insert batch nasabah: " + last.error().Message());
    int64_t next = *last;
    KeySet seen;
    // The job's thread only reads and picks the customers, numbering them in
    // the read's order; each writer builds the rows of its batch before it
    // inserts them, so the rows are built on several threads while the read
    // goes on.
    std::vector<database::Row> picked;
    picked.reserve(kBatchRows);
    std::atomic<int64_t> written{0};
    InsertLanes lanes(db);
    BatchWriter writer(job, kNumberedWriters);
    auto put = [&](bool last) {
      const int64_t first = next - static_cast<int64_t>(picked.size()) + 1;
      writer.Put([&, last, first, rows = std::move(picked)]() -> Status {
        NasabahBatch b;
        b.reserve(rows.size());
        int64_t id = first;
        for (const auto& row : rows) {
          auto values = ProcessNasabahRow(row, maps);
          if (auto bound = AppendRow(id++, values, b); !bound)
            return Fail("Error insert batch nasabah: " + bound.error().Message());
        }
        if (auto st = InsertBatch(lanes, head, b); !st)
          return Fail((last ? "Error insert sisa batch nasabah: " : "Error insert batch nasabah: ") +
                      st.error().Message());
        int64_t now = written.fetch_add(static_cast<int64_t>(b.size())) + static_cast<int64_t>(b.size());
        job.Update("processing", 50, fmt::Sprintf("Diproses: %d nasabah...", now));
        return {};
      });
      picked = std::vector<database::Row>();
      picked.reserve(kBatchRows);
    };
    auto st = db.QueryEach(sql, [&](const database::Row& row) {
      if (job.Cancelled() || writer.Failed()) return false;
      if (!holders.Holds(row[0].Text())) return true;
      std::string id = std::string(text::Trim(CleanText(Cell(row, "nasabah_id"))));
      if (id.empty() || !seen.Insert(id).second) return true;
      ++next;
      picked.push_back(row);
      if (picked.size() >= kBatchRows) put(false);
      return true;
    });
    if (!picked.empty() && st && !job.Cancelled()) put(true);
    if (Status w = writer.Finish(); !w) return Fail(w.error().Message());
    if (!st) {
      if (job.Cancelled()) return {};
      // A read that breaks off mid-stream is a failure, not a shorter result.
      return Fail("Error query nasabah: " + st.error().Message());
    }
    if (job.Cancelled()) return {};
    job.Update("done", 100, fmt::Sprintf("✅ Selesai! %d nasabah disimpan.", written.load()));
    return {};
  }

  // The keys of the customers holding a balance, as the customer table writes
  // them. A holding's key equal to a customer's byte for byte is that
  // customer's; the few others (another case or padding, or no customer at
  // all) are asked of the customer table, which compares them as the core
  // does, by its primary key.
  Result<HolderKeys> Holders(report::Job& job, database::DB& db, const std::vector<std::string>& holdings,
                             const std::string& m) {
    HolderKeys out;
    // The customers' keys are read beside the holdings, on a connection of
    // their own: neither read waits for the other.
    std::vector<std::string> customers;
    Status customers_read;
    auto reader = database::WatchedThread([&] {
      customers_read = db.QueryEach(env_.query->BuildQueryNasabahKeys(m), [&](const database::Row& row) {
        if (job.Cancelled()) return false;
        customers.push_back(row[0].Text());
        return true;
      });
    });
    // Each kind of holding on a connection of its own too, into a set of its own.
    std::vector<KeySet> kinds(holdings.size());
    std::vector<Status> kinds_read(holdings.size());
    database::WatchedThreads kind_readers;
    for (size_t i = 0; i < holdings.size(); ++i)
      kind_readers.Add([&, i] {
        kinds_read[i] = db.QueryEach(holdings[i], [&](const database::Row& row) {
          if (job.Cancelled()) return false;
          if (!row[0].IsNull()) kinds[i].Insert(row[0].Text());
          return true;
        });
      });
    kind_readers.Join();
    reader.join();
    for (const auto& st : kinds_read)
      if (!st) return std::unexpected(st.error());
    // The others join the largest kind, which keeps its keys where they are.
    auto& held = out.held;
    if (!kinds.empty()) {
      auto largest = std::max_element(kinds.begin(), kinds.end(),
                                      [](const auto& a, const auto& b) { return a.size() < b.size(); });
      held = std::move(*largest);
      for (auto kind = kinds.begin(); kind != kinds.end(); ++kind)
        if (kind != largest)
          for (size_t k = 0; k < kind->size(); ++k) held.Insert(kind->Key(k));
    }
    kinds = {};
    if (!customers_read) return std::unexpected(customers_read.error());
    // Whether a customer's key equals the holding's key byte for byte.
    const size_t holding_keys = held.size();
    std::vector<char> customer(holding_keys, 0);
    for (const auto& key : customers)
      if (size_t k = held.Find(key); k != KeySet::kNone) customer[k] = 1;
    customers = {};
    std::vector<database::Param> rest;
    auto ask = [&]() -> Status {
      auto rows = db.QueryV(env_.query->BuildQueryNasabahKeysOf(m, rest.size()), rest);
      if (!rows) return std::unexpected(rows.error());
      for (const auto& row : *rows) held.Insert(row[0].Text());
      rest.clear();
      return {};
    };
    for (size_t k = 0; k < holding_keys; ++k) {
      if (customer[k]) continue;
      rest.emplace_back(std::string(held.Key(k)));
      if (rest.size() == kBatchRows)
        if (auto a = ask(); !a) return std::unexpected(a.error());
    }
    if (!rest.empty())
      if (auto a = ask(); !a) return std::unexpected(a.error());
    return out;
  }

  TaskEnv env_;
};

}  // namespace

std::unique_ptr<StoppableTask> NewNasabahTask(TaskEnv env) { return std::make_unique<NasabahTask>(std::move(env)); }

}  // namespace tarvik::service::scv
