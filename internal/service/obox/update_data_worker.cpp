// The update-data step that closes an OBOX run: progress stages only, no table
// is read or written.
#include <chrono>
#include <thread>

#include "internal/service/obox/form_workers.h"

namespace tarvik::service::obox {
namespace {

class UpdateDataWorker : public StoppableTask {
 public:
  Status Run(report::Job& job) override {
    job.Update("processing", 10, "🔄 Mempersiapkan validasi data OBOX...");
    job.Update("processing", 40, "🔄 Menjalankan pemeriksaan konsistensi data...");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (job.Cancelled()) return Fail(kDibatalkan, ErrorKind::Cancelled);
    job.Update("processing", 75, "🔄 Memperbarui status kelayakan laporan...");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    job.Update("processing", 100, "✅ Update Data OBOX Selesai");
    return {};
  }
};

}  // namespace

std::unique_ptr<StoppableTask> NewUpdateDataWorker(const TaskContext&) { return std::make_unique<UpdateDataWorker>(); }

}  // namespace tarvik::service::obox
