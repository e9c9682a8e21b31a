// The OBOX attachment routes: upload, delete and list the documents of a
// report's rows.
#pragma once

#include <memory>

#include "pkg/httpapi/api.h"

namespace tarvik::service::obox {
class UnstructuredService;
}

namespace tarvik::http::obox {

// Holds only its service; safe for concurrent requests.
class OboxUnstructuredHandler {
 public:
  explicit OboxUnstructuredHandler(std::shared_ptr<service::obox::UnstructuredService> service)
      : service_(std::move(service)) {}

  // POST uns/upload: {success, filename, path, ekstensi} or {success false, error[, detail]}.
  void Upload(Request& req, Response& res);
  // POST uns/delete {prefixTable, no_referensi, form, filename}: {success[, error]}.
  void Delete(Request& req, Response& res);
  // GET uns/list?prefixTable=&no_referensi=&form=: a plain array.
  void List(Request& req, Response& res);

 private:
  std::shared_ptr<service::obox::UnstructuredService> service_;
};

}  // namespace tarvik::http::obox
