// The SCV computation routes under /api/scv/hitung: start, progress and stop of
// the DN, DK, DS and updateData jobs, and a report's runs.
#pragma once

#include <memory>

#include "internal/delivery/http/report/job_handler.h"

namespace tarvik::service::scv {
class WorkerService;
}

namespace tarvik::http::scv {

// Every reply is JSON with HTTP 200 but a refusal to a non-administrator (403)
// and a phase whose sources are not done (409). A stop answers success
// whatever ran.
class ScvHitungHandler : public report::JobHandler {
 public:
  explicit ScvHitungHandler(std::shared_ptr<service::scv::WorkerService> worker);
};

}  // namespace tarvik::http::scv
