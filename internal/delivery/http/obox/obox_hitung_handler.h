// The OBOX job routes: start, progress and stop of a form computation, a
// report's runs, and the list of forms.
#pragma once

#include <memory>

#include "internal/delivery/http/report/job_handler.h"

namespace tarvik::service::obox {
class WorkerService;
}

namespace tarvik::http::obox {

// Every reply is HTTP 200 but a refusal to a non-administrator (403) and a
// start on a form's missing result (409). Codes are lower-cased; a stop of a
// code that is not "processing" is refused.
class OboxHitungHandler : public report::JobHandler {
 public:
  explicit OboxHitungHandler(std::shared_ptr<service::obox::WorkerService> worker);

  // GET /api/obox/hitung/forms: the registered forms in run order, each
  // {code, layout, label, table, admin_only, reads}; layout and table "" for a
  // step without them (update data).
  void Forms(Request& req, Response& res);
};

}  // namespace tarvik::http::obox
