// The SLIK computation routes under /api/slik/hitung: start, progress and stop
// of a job by its form code, and a report's runs.
#pragma once

#include <memory>

#include "internal/delivery/http/report/job_handler.h"

namespace tarvik::service::slik {
class WorkerService;
}

namespace tarvik::http::slik {

// Every reply is JSON with HTTP 200 but a refusal to a non-administrator (403).
// The start passes hitungDebius, tglLunasMulai and tglLunasSelesai on; a stop
// when nothing runs is refused.
class SlikHitungHandler : public report::JobHandler {
 public:
  explicit SlikHitungHandler(std::shared_ptr<service::slik::WorkerService> worker);
};

}  // namespace tarvik::http::slik
