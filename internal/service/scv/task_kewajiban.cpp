// DK: the report's obligations, one row per loan with a balance and per
// written-off loan with a remaining balance. The job thread reads and builds
// batches; four insert threads write them from a queue of ten.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "internal/service/scv/query_generator.h"
#include "internal/service/scv/ref_mapping_manager.h"
#include "internal/service/scv/scv_task.h"
#include "internal/service/scv/task_rows.h"
#include "internal/service/sys_param_service.h"
#include "pkg/errors/format.h"
#include "pkg/utils/date.h"

namespace tarvik::service::scv {
namespace {

constexpr const char* kHead =
    "INSERT INTO %s (detail,cif,no_rekening,jenis_kewajiban,kolek,plafon,baki_debet,tunggakan_pokok,"
    "tunggakan_bunga,jenis_agunan,tgl_mulai,tgl_jt,kategori_usaha) VALUES ";

using Batch = std::vector<std::vector<database::Param>>;

// Bounded: the reader waits while `cap` batches wait.
class BatchQueue {
 public:
  explicit BatchQueue(size_t cap) : cap_(cap) {}
  void Put(Batch b) {
    std::unique_lock lock(mu_);
    not_full_.wait(lock, [&] { return q_.size() < cap_; });
    q_.push_back(std::move(b));
    not_empty_.notify_one();
  }
  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    not_empty_.notify_all();
  }
  // False once closed and empty.
  bool Take(Batch* out) {
    std::unique_lock lock(mu_);
    not_empty_.wait(lock, [&] { return closed_ || !q_.empty(); });
    if (q_.empty()) return false;
    *out = std::move(q_.front());
    q_.pop_front();
    not_full_.notify_one();
    return true;
  }

 private:
  size_t cap_;
  std::mutex mu_;
  std::condition_variable not_full_, not_empty_;
  std::deque<Batch> q_;
  bool closed_ = false;
};

}  // namespace

int KewajibanInsertThreads(int set) {
  static std::atomic<int> n{4};
  if (set > 0) n = set;
  return n.load();
}

namespace {

class KewajibanTask : public StoppableTask {
 public:
  explicit KewajibanTask(TaskEnv env) : env_(std::move(env)) {}

  Status Run(report::Job& job) override {
    auto& db = *env_.db.db;
    if (job.Cancelled()) return {};
    ReloadRefs(*env_.ref);
    auto eom = utils::EndOfMonth(env_.periode);
    if (!eom) return Fail("Periode tidak valid: " + eom.error().Message());
    std::string d10 = eom->DateText(), d6 = eom->Ymd().substr(2);
    const std::string& m = env_.db.main_name;
    std::string metode = env_.cfg ? env_.cfg->Get("LBI_METODE_PERHITUNGAN") : "";
    std::string sql;
    if (IsPQAGen2(env_.db.db, m, env_.cfg.get())) {
      sql = env_.query->BuildGen2QueryKewajiban(m, m, "kredit_history", d10, env_.kantor);
    } else {
      std::string s = metode == "RE Folder" ? m + "_re" : m;
      sql = env_.query->BuildGen1QueryKewajiban(m, s, "kredit_" + d6, d6, env_.kantor);
    }
    std::string target = env_.Target("scv_kewajiban");
    Tolerated(db, "TRUNCATE TABLE " + target);
    job.Update("processing", 5, "🔄 Memulai streaming data kewajiban...");
    std::string head = fmt::Sprintf(kHead, target);

    BatchQueue queue(10);
    std::atomic<int64_t> count{0};
    std::once_flag first_once;
    Status first_err;
    std::vector<std::thread> inserters;
    auto watch = job.Token().Watch();
    for (int t = 0; t < KewajibanInsertThreads(); ++t) {
      inserters.emplace_back([&, watch] {
        database::WatchScope scope(watch);
        Batch b;
        while (queue.Take(&b)) {
          if (job.Cancelled() || b.empty()) continue;
          if (auto st = InsertBatch(db, head, b); !st) {
            std::call_once(first_once, [&] { first_err = st; });
            continue;
          }
          int64_t now = count.fetch_add(static_cast<int64_t>(b.size())) + static_cast<int64_t>(b.size());
          job.Update("processing", 50, fmt::Sprintf("Diproses: %d kewajiban...", now));
        }
      });
    }
    RefLookup ref = RefLookup::Of(*env_.ref);
    Batch batch;
    batch.reserve(kBatchRows);
    auto st = db.QueryEach(sql, [&](const database::Row& row) {
      if (job.Cancelled()) return false;
      batch.push_back(ProcessKewajibanRow(row, ref));
      if (batch.size() >= kBatchRows) {
        queue.Put(std::move(batch));
        batch = Batch();
        batch.reserve(kBatchRows);
      }
      return true;
    });
    if (!batch.empty() && !job.Cancelled() && st) queue.Put(std::move(batch));
    queue.Close();
    for (auto& t : inserters) t.join();
    if (job.Cancelled()) return {};
    if (!first_err) return Fail("Error insert batch kewajiban: " + first_err.error().Message());
    // A read that breaks off mid-stream is a failure, not a shorter result.
    if (!st) return Fail("Error query kewajiban: " + st.error().Message());
    job.Update("done", 100,
               fmt::Sprintf("✅ Semua kewajiban selesai dihitung dan disimpan: %d data.", count.load()));
    return {};
  }

 private:
  TaskEnv env_;
};

}  // namespace

std::unique_ptr<StoppableTask> NewKewajibanTask(TaskEnv env) {
  return std::make_unique<KewajibanTask>(std::move(env));
}

}  // namespace tarvik::service::scv
