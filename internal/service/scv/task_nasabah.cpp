// DN: the report's customers from the core-banking customers that hold a loan,
// a written-off loan, savings or a time deposit at the period end.
#include <atomic>
#include <set>
#include <unordered_set>

#include "internal/service/scv/batch_writer.h"
#include "internal/service/scv/query_generator.h"
#include "internal/service/scv/ref_mapping_manager.h"
#include "internal/service/scv/scv_task.h"
#include "internal/service/scv/task_rows.h"
#include "internal/service/sys_param_service.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"
#include "pkg/utils/date.h"

namespace tarvik::service::scv {
namespace {

constexpr const char* kHead =
    "INSERT INTO %s (detail,cif,nama,jenis_id,no_identitas,nama_ibu_kandung,tgl_lahir,no_id_usaha,"
    "nama_pemegang_kuasa,jenis_id_pemegang_kuasa,no_id_pemegang_kuasa,alamat,kota_kab,kewarganegaraan,no_telp,"
    "flag_fraud,hub_dgn_bank,hub_pihak_terkait,gol_nasabah,id) VALUES ";

using Batch = std::vector<std::vector<database::Param>>;

class NasabahTask : public StoppableTask {
 public:
  explicit NasabahTask(TaskEnv env) : env_(std::move(env)) {}

  Status Run(report::Job& job) override {
    auto& db = *env_.db.db;
    RefMaps refs = LoadRefs(*env_.ref, {.by_value = {"scv_ref_kotakab"},
                                        .by_key = {"scv_ref_hub_dgn_bank", "scv_ref_hub_pihak_terkait",
                                                   "scv_ref_gol_nasabah", "scv_ref_jenis_identitas"}});
    auto eom = utils::EndOfMonth(env_.periode);
    if (!eom) return Fail("Periode tidak valid: " + eom.error().Message());
    std::string d10 = eom->DateText(), d6 = eom->Ymd().substr(2);
    const std::string& m = env_.db.main_name;
    const bool gen2 = IsPQAGen2(env_.db.db, m, env_.cfg.get());
    std::string holders_sql = gen2 ? env_.query->BuildGen2QueryNasabahHolders(m, m + "_re", d10)
                                   : env_.query->BuildGen1QueryNasabahHolders(m, m + "_re", d6);
    std::string sql = gen2 ? env_.query->BuildGen2QueryNasabah(m) : env_.query->BuildGen1QueryNasabah(m);
    NasabahMaps maps{refs.TakeValueOnly("scv_ref_kotakab"), refs.TakeKeyed("scv_ref_hub_dgn_bank"),
                     refs.TakeKeyed("scv_ref_hub_pihak_terkait"), refs.TakeKeyed("scv_ref_gol_nasabah"),
                     refs.TakeKeyed("scv_ref_jenis_identitas")};
    job.Update("processing", 5, "🔄 Memulai streaming data nasabah...");
    // The holders' keys as the customer table writes them, so a customer row is
    // kept by its own key's bytes whatever the collation matched.
    std::unordered_set<std::string> holders;
    auto hs = db.QueryEach(holders_sql, [&](const database::Row& row) {
      if (job.Cancelled()) return false;
      holders.insert(row[0].Text());
      return true;
    });
    if (!hs) {
      if (job.Cancelled()) return {};
      return Fail("Error query nasabah: " + hs.error().Message());
    }
    if (job.Cancelled()) return {};
    // The runner emptied the table before the job began.
    std::string target = env_.Target("scv_nasabah");
    std::string head = fmt::Sprintf(kHead, target);

    // The rows are numbered here: written by several writers, they keep the
    // read's order.
    auto last = LastId(db, target);
    if (!last) return Fail("Error insert batch nasabah: " + last.error().Message());
    int64_t next = *last;
    std::set<std::string> seen;
    Batch batch;
    batch.reserve(kBatchRows);
    std::atomic<int64_t> written{0};
    BatchWriter writer(job, kNumberedWriters);
    auto put = [&](bool last) {
      writer.Put([&, last, b = std::move(batch)]() -> Status {
        if (auto st = InsertBatch(db, head, b); !st)
          return Fail((last ? "Error insert sisa batch nasabah: " : "Error insert batch nasabah: ") +
                      st.error().Message());
        int64_t now = written.fetch_add(static_cast<int64_t>(b.size())) + static_cast<int64_t>(b.size());
        job.Update("processing", 50, fmt::Sprintf("Diproses: %d nasabah...", now));
        return {};
      });
      batch = Batch();
      batch.reserve(kBatchRows);
    };
    auto st = db.QueryEach(sql, [&](const database::Row& row) {
      if (job.Cancelled() || writer.Failed()) return false;
      if (!holders.contains(row[0].Text())) return true;
      std::string id = std::string(text::Trim(CleanText(Cell(row, "nasabah_id"))));
      if (id.empty() || !seen.insert(id).second) return true;
      auto values = ProcessNasabahRow(row, maps);
      values.emplace_back(++next);
      batch.push_back(std::move(values));
      if (batch.size() >= kBatchRows) put(false);
      return true;
    });
    if (!batch.empty() && st && !job.Cancelled()) put(true);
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

 private:
  TaskEnv env_;
};

}  // namespace

std::unique_ptr<StoppableTask> NewNasabahTask(TaskEnv env) { return std::make_unique<NasabahTask>(std::move(env)); }

}  // namespace tarvik::service::scv
