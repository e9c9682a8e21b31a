// The update-data step that closes an OBOX run. This version checks and
// changes nothing there: its words say so, and its run is marked as not
// computed, while it keeps its code and its place at the end of a run.
#include <chrono>
#include <thread>

#include "internal/service/obox/form_workers.h"

namespace tarvik::service::obox {
namespace {

class UpdateDataWorker : public StoppableTask {
 public:
  Status Run(report::Job& job) override {
    job.Update("processing", 10, "Update Data OBOX: pada versi ini tidak ada data yang diperiksa atau diubah...");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (job.Cancelled()) return Fail(kDibatalkan, ErrorKind::Cancelled);
    job.MarkNotComputed();
    job.Update("done", 100,
               "Update Data OBOX tidak dihitung pada versi ini: tidak ada data yang diperiksa atau diubah.");
    return {};
  }
};

}  // namespace

std::unique_ptr<StoppableTask> NewUpdateDataWorker(const TaskContext&) { return std::make_unique<UpdateDataWorker>(); }

}  // namespace tarvik::service::obox
