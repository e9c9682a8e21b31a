// Form OP003: the latest entry-book stock of blank forms per office, kind and
// day over the 14 days up to the report date.
#include <cmath>

#include "internal/service/obox/form_row.h"
#include "internal/service/obox/form_run.h"
#include "internal/service/obox/form_workers.h"
#include "internal/service/obox/worker_helpers.h"
#include "internal/service/obox/worker_service.h"
#include "internal/service/report/job_writes.h"
#include "pkg/errors/format.h"

namespace tarvik::service::obox {
namespace {

// Runs in one pass: the target table is cleared, the whole window is read into memory, and one
// detail row is written for each stock entry. Run dereferences tc_.db.db without a test, so a
// worker needs a context that carries a live connection.
class Op003Worker : public StoppableTask {
 public:
  explicit Op003Worker(const TaskContext& tc) : tc_(tc) {}

  Status Run(report::Job& job) override {
    auto& db = *tc_.db.db;
    report::JobWrites writes;
    // Clearing reports its failure through writes, not through the returned table name, so
    // writes.Result() is tested before anything is read or inserted.
    const std::string target = ClearFormTable(tc_, job, writes);
    if (auto r = writes.Result(); !r) return r;
    const PeriodeDate d = tc_.date;
    // The query excludes this day and includes the report date, which makes exactly 14 days: for
    // 2025-01-31 start is 2025-01-17 and the rows run from 2025-01-18 to 2025-01-31.
    const PeriodeDate start = AddDays(d, -14);
    job.Update("processing", 20, "🔄 Mengambil data Entry Buku (14 hari)...");
    std::vector<database::Row> rows;
    bool stopped = false;
    // The inner select keeps the highest id of each office, kind and day. If entries 7 and 9 share
    // all three, only 9 is joined back and written.
    auto st = db.QueryEach(
        "SELECT e.* FROM " + tc_.Core("obx_entry_buku") + " e JOIN (SELECT MAX(id) AS id FROM " +
            tc_.Core("obx_entry_buku") +
            " WHERE tanggal > ? AND tanggal <= ? GROUP BY sandi_kantor, jenis, tanggal) m ON m.id = e.id ORDER BY e.tanggal, e.sandi_kantor, e.jenis",
        [&](const database::Row& r) {
          // The assignment sets stopped and the negation returns false, which ends the read early.
          if (job.Cancelled()) return !(stopped = true);
          rows.push_back(r);
          return true;
        },
        start.iso, d.iso);
    // Tested before the empty case, so a read cut short by cancellation ends as cancelled and not
    // as a run without data.
    if (stopped || job.Cancelled()) return Fail(kDibatalkan, ErrorKind::Cancelled);
    if (!st || rows.empty()) {
      job.Update("processing", 100, "✅ " + tc_.Name() + " selesai (tidak ada data).");
      return {};
    }
    job.Update("processing", 40, fmt::Sprintf("🔄 Memproses %d data stok warkat...", rows.size()));
    const FormInsert insert(tc_.Code(), target);
    const OfficeCodes offices(db, tc_.db.main_name);
    FormBatch batch(insert, db, writes, "simpan stok warkat");
    // Drops the fraction towards zero without rounding: 12.9 becomes 12 and -3.7 becomes -3.
    auto whole = [](const database::Value& v) { return std::trunc(FloatVal(v)); };
    for (size_t i = 0; i < rows.size(); ++i) {
      if (job.Cancelled()) return Fail(kDibatalkan, ErrorKind::Cancelled);
      const auto& r = rows[i];
      FormRow row = insert.Row();
      row.Set("flag_detail", "D")
          .Set("sandi_kantor", offices.Of(StrVal(r["sandi_kantor"])))
          .Set("jenis", StrVal(r["jenis"]))
          .Set("tanggal", StrVal(r["tanggal"]))
          .Set("jml_stok_awal", whole(r["jml_stok_awal"]))
          .Set("tambahan_stok", whole(r["tambahan_stok"]))
          .Set("jml_digunakan", whole(r["jml_digunakan"]))
          .Set("jml_rusak", whole(r["jml_rusak"]))
          .Set("jml_hilang", whole(r["jml_hilang"]))
          .Set("jml_stok_akhir", whole(r["jml_stok_akhir"]));
      if (auto st = batch.Add(row); !st) return st;
      // Progress is reported on every tenth row and on the last: 23 rows give updates at 10, 20
      // and 23.
      if ((i + 1) % 10 == 0 || i + 1 == rows.size())
        job.Update("processing", Step(40, 55, i + 1, rows.size()),
                   fmt::Sprintf("🔄 Diproses %d dari %d baris...", i + 1, rows.size()));
    }
    batch.Flush();
    // Flush returns nothing that is used here; the outcome of the writes is read from writes
    // before the job is shown as complete.
    if (auto r = writes.Result(); !r) return r;
    job.Update("processing", 100, "✅ " + tc_.Name() + " selesai.");
    return {};
  }

 private:
  TaskContext tc_;
};

}  // namespace

std::unique_ptr<StoppableTask> NewOp003Worker(const TaskContext& tc) { return std::make_unique<Op003Worker>(tc); }

}  // namespace tarvik::service::obox
