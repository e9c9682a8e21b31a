// DN: the report's customers from the core-banking customers that hold a loan,
// a written-off loan, savings or a time deposit at the period end.
#include <set>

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
    "flag_fraud,hub_dgn_bank,hub_pihak_terkait,gol_nasabah) VALUES ";

class NasabahTask : public StoppableTask {
 public:
  explicit NasabahTask(TaskEnv env) : env_(std::move(env)) {}

  Status Run(report::Job& job) override {
    auto& db = *env_.db.db;
    ReloadRefs(*env_.ref);
    auto eom = utils::EndOfMonth(env_.periode);
    if (!eom) return Fail("Periode tidak valid: " + eom.error().Message());
    std::string d10 = eom->DateText(), d6 = eom->Ymd().substr(2);
    const std::string& m = env_.db.main_name;
    std::string sql = IsPQAGen2(env_.db.db, m, env_.cfg.get())
                          ? env_.query->BuildGen2QueryNasabah(m, m + "_re", d10, env_.kantor)
                          : env_.query->BuildGen1QueryNasabah(m, m + "_re", d6, env_.kantor);
    NasabahMaps maps{env_.ref->LoadAllValueOnly("scv_ref_kotakab"), env_.ref->LoadAll("scv_ref_hub_dgn_bank"),
                     env_.ref->LoadAll("scv_ref_hub_pihak_terkait"), env_.ref->LoadAll("scv_ref_gol_nasabah"),
                     env_.ref->LoadAll("scv_ref_jenis_identitas")};
    job.Update("processing", 5, "🔄 Memulai streaming data nasabah...");
    std::string target = env_.Target("scv_nasabah");
    Tolerated(db, "TRUNCATE TABLE " + target);
    std::string head = fmt::Sprintf(kHead, target);

    std::set<std::string> seen;
    std::vector<std::vector<database::Param>> batch;
    batch.reserve(kBatchRows);
    int64_t written = 0;
    Status write_err;
    auto flush = [&]() -> bool {
      if (auto st = InsertBatch(db, head, batch); !st) {
        write_err = st;
        return false;
      }
      written += static_cast<int64_t>(batch.size());
      batch.clear();
      job.Update("processing", 50, fmt::Sprintf("Diproses: %d nasabah...", written));
      return true;
    };
    bool insert_failed = false;
    auto st = db.QueryEach(sql, [&](const database::Row& row) {
      if (job.Cancelled()) return false;
      std::string id = std::string(text::Trim(CleanText(Cell(row, "nasabah_id"))));
      if (id.empty() || !seen.insert(id).second) return true;
      batch.push_back(ProcessNasabahRow(row, maps));
      if (batch.size() >= kBatchRows && !flush()) {
        insert_failed = true;
        return false;
      }
      return true;
    });
    if (insert_failed) return Fail("Error insert batch nasabah: " + write_err.error().Message());
    if (!st) {
      if (job.Cancelled()) return {};
      // A read that breaks off mid-stream is a failure, not a shorter result.
      return Fail("Error query nasabah: " + st.error().Message());
    }
    if (!batch.empty() && !job.Cancelled() && !flush())
      return Fail("Error insert sisa batch nasabah: " + write_err.error().Message());
    if (job.Cancelled()) return {};
    job.Update("done", 100, fmt::Sprintf("✅ Selesai! %d nasabah disimpan.", written));
    return {};
  }

 private:
  TaskEnv env_;
};

}  // namespace

std::unique_ptr<StoppableTask> NewNasabahTask(TaskEnv env) { return std::make_unique<NasabahTask>(std::move(env)); }

}  // namespace tarvik::service::scv
