// POST /api/upload-pdf: stores one PDF attachment under a unique name in the PDF
// upload folder and answers the path under which the reports keep it.
#pragma once

#include "pkg/httpapi/api.h"

namespace tarvik::http {

// Holds nothing; safe to share between request threads.
class PdfUploadHandler {
 public:
  // Largest attachment accepted: a bank's scanned reports fit well below it.
  static constexpr size_t kMaxBytes = 100u * 1024 * 1024;

  // Mounts POST /upload-pdf on the /api group.
  void RegisterRoutes(Routes& api);

  // 200 {success, path "/uploads/pdf/<stored name>", fullPath}; 400 when the
  // body holds no file, the name does not end in ".pdf" or the content does not
  // begin with "%PDF-"; 413 above kMaxBytes;
  // 500 when the folder or the file cannot be written.
  void UploadPDF(Request& req, Response& res);
};

}  // namespace tarvik::http
