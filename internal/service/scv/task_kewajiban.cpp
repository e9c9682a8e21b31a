// DK: the report's obligations, one row per loan with a balance and per
// written-off loan with a remaining balance. The job thread reads and builds
// batches; four insert threads write them.
#include <atomic>
#include <optional>

#include "internal/service/scv/batch_writer.h"
#include "internal/service/scv/query_generator.h"
#include "internal/service/scv/ref_mapping_manager.h"
#include "internal/service/scv/scv_task.h"
#include "internal/service/scv/task_rows.h"
#include "internal/service/sys_param_service.h"
#include "pkg/errors/format.h"
#include "pkg/utils/date.h"

namespace tarvik::service::scv {
namespace {

using KewajibanBatch = std::vector<std::vector<database::Param>>;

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
    const RefMaps refs = LoadRefs(*env_.ref, {.by_value = {"scv_ref_jenis_agunan", "scv_ref_kolektibilitas"},
                                              .by_key = {"scv_ref_kategori_usaha", "scv_ref_jenis_kewajiban"}});
    const std::string &d10 = env_.period.iso, &d6 = env_.period.yymmdd;
    const std::string& m = env_.db.main_name;
    std::string metode = env_.cfg ? env_.cfg->Get("LBI_METODE_PERHITUNGAN") : "";
    std::string sql;
    if (IsPQAGen2(env_.db.db, m, env_.cfg.get())) {
      sql = env_.query->BuildGen2QueryKewajiban(m, m, "kredit_history", d10, env_.kantor);
    } else {
      std::string s = metode == "RE Folder" ? m + "_re" : m;
      sql = env_.query->BuildGen1QueryKewajiban(m, s, "kredit_" + d6, d6, env_.kantor);
    }
    // The runner hands the table as a fresh empty work copy.
    std::string target = env_.Target("scv_kewajiban");
    job.Update("processing", 5, "🔄 Mulai membaca data kewajiban...");
    const std::string head = InsertHead("scv_kewajiban", target);

    // The rows are numbered here: whichever writer inserts them, they keep the
    // read's order, and a bulk insert leaves no gaps.
    auto last = LastId(db, target);
    if (!last) return Fail("Error insert batch kewajiban: " + last.error().Message());
    int64_t next = *last;
    std::optional<Error> bad_row;
    InsertLanes lanes(db);
    BatchWriter writer(job, KewajibanInsertThreads());
    std::atomic<int64_t> count{0};
    RefLookup ref = RefLookup::Of(refs);
    KewajibanBatch batch;
    batch.reserve(kBatchRows);
    auto st = db.QueryEach(sql, [&](const database::Row& row) {
      if (job.Cancelled()) return false;
      auto values = ProcessKewajibanRow(row, ref);
      if (auto bound = AppendRow(++next, values, batch); !bound) {
        bad_row = bound.error();
        return false;
      }
      if (batch.size() >= kBatchRows) {
        writer.Put(Writes(job, lanes, head, std::move(batch), count));
        batch = KewajibanBatch();
        batch.reserve(kBatchRows);
      }
      return true;
    });
    if (!batch.empty() && !job.Cancelled() && st && !bad_row)
      writer.Put(Writes(job, lanes, head, std::move(batch), count));
    Status written = writer.Finish();
    if (job.Cancelled()) return {};
    if (!written) return Fail("Error insert batch kewajiban: " + written.error().Message());
    if (bad_row) return Fail("Error insert batch kewajiban: " + bad_row->Message());
    // A read that breaks off mid-stream is a failure, not a shorter result.
    if (!st) return Fail("Error query kewajiban: " + st.error().Message());
    job.Update("done", 100, fmt::Sprintf("✅ Semua kewajiban selesai dihitung dan disimpan: %d data.", count.load()));
    return {};
  }

 private:
  static BatchWriter::Write Writes(report::Job& job, InsertLanes& lanes, const std::string& head, KewajibanBatch b,
                                   std::atomic<int64_t>& count) {
    return [&job, &lanes, &head, &count, b = std::move(b)]() -> Status {
      if (b.empty()) return {};
      if (auto st = InsertBatch(lanes, head, b); !st) return st;
      int64_t now = count.fetch_add(static_cast<int64_t>(b.size())) + static_cast<int64_t>(b.size());
      job.Update("processing", 50, fmt::Sprintf("Diproses: %d kewajiban...", now));
      return {};
    };
  }

  TaskEnv env_;
};

}  // namespace

std::unique_ptr<StoppableTask> NewKewajibanTask(TaskEnv env) { return std::make_unique<KewajibanTask>(std::move(env)); }

}  // namespace tarvik::service::scv
