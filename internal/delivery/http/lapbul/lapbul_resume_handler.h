// The summary routes of the monthly report: the report's headline figures and
// the same figures from the core-banking data.
#pragma once

#include <memory>

#include "pkg/httpapi/api.h"

namespace tarvik::service::lapbul {
class LapbulResumeService;
}

namespace tarvik::http::lapbul {

class LapbulResumeHandler {
 public:
  // Without a service both routes answer 501.
  explicit LapbulResumeHandler(std::shared_ptr<service::lapbul::LapbulResumeService> resume_service = nullptr);

  // GET resume?prefixTable=&kodeKantor=: the ten report figures as a plain JSON
  // object; a refused prefix answers 500 in plain text.
  void GetResume(Request& req, Response& res);
  // GET resume-selisih?prefixTable=&periode=&kodeKantor=: the words of every
  // summary line ("label") and its account lines read account by account, each
  // difference by cause ("baris"); "sesuai" when every rupiah has its cause.
  // 400 for a prefix that is no LAPBUL report or a date that names no day.
  void GetResumeSelisih(Request& req, Response& res);
  // GET resume-core?periode=&kodeKantor=: the thirteen core figures.
  void GetResumeCore(Request& req, Response& res);

 private:
  std::shared_ptr<service::lapbul::LapbulResumeService> resume_service_;
};

// The reply of a route whose feature is not built yet: HTTP 501.
void NotImplemented(Request& req, Response& res);

}  // namespace tarvik::http::lapbul
