// Multipart parts on their way in: a file part stays in memory up to a
// threshold and is then written on to a private temporary file, so a large
// upload never sits in memory whole. The files live as long as the spool.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "pkg/httpapi/api.h"

namespace tarvik::http {

class UploadSpool {
 public:
  // `dir` is created (owner only) when the first file is needed.
  UploadSpool(std::string dir, size_t threshold);
  ~UploadSpool();  // removes every file it made, whatever became of the request
  UploadSpool(const UploadSpool&) = delete;
  UploadSpool& operator=(const UploadSpool&) = delete;

  void Begin(std::string field, std::string filename, std::string content_type);
  // False when the part's bytes cannot be stored (no temporary file, disk full).
  bool Append(const char* data, size_t len);
  // Bytes held in memory over all parts: text fields and small files.
  size_t HeldBytes() const { return held_; }
  // Closes the last file; false when a file could not be completed.
  bool Close();
  // Moves the parts into the request: file parts to req.files, text fields to req.form.
  void HandTo(Request& req);
  // Drops the parts and removes their files now.
  void Discard();

  // Removes the spool files a process left when it ended without cleaning up (a crash, a kill):
  // those nobody has written for a day.
  static void SweepLeftovers(const std::string& dir);

 private:
  bool ToDisk(FormFile& part);
  bool CloseCurrent();

  std::string dir_;
  size_t threshold_;
  std::vector<FormFile> parts_;
  std::vector<std::string> made_;  // every file created, removed at the end
  std::FILE* out_ = nullptr;       // the current part's file, when it has one
  size_t held_ = 0;
  bool failed_ = false;
};

}  // namespace tarvik::http
