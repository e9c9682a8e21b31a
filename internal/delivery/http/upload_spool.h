// Multipart parts on their way in: a file part stays in memory up to a
// threshold and is then written on to a private temporary file, so a large
// upload never sits in memory whole. The files live as long as the spool.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pkg/osx/files.h"

#include "pkg/httpapi/api.h"

namespace tarvik::http {

// The spool folder of one server process, "<dir>/server-<random>", locked for
// as long as the process runs: another server of the same account (another
// bank's) spools beside it, and the folder of a process that ended without
// cleaning up (a crash, a kill, a stop in the middle of a request) is known by
// its lock being free. Made once the server holds its port.
class SpoolFolder {
 public:
  // Removes the folders of ended processes (and spool files of older servers
  // nobody has written for a day), then makes this process's own.
  explicit SpoolFolder(const std::string& dir);
  ~SpoolFolder();  // removes this process's folder with whatever is left in it
  SpoolFolder(const SpoolFolder&) = delete;
  SpoolFolder& operator=(const SpoolFolder&) = delete;

  // The folder to spool into; the base folder itself when its own could not be made.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::unique_ptr<osx::FileLock> lock_;
  bool own_ = false;
};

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
