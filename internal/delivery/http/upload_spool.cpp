#include "internal/delivery/http/upload_spool.h"

#include <chrono>
#include <filesystem>
#include <random>
#include <system_error>

#include "pkg/errors/format.h"
#include "pkg/osx/files.h"

namespace tarvik::http {

namespace fs = std::filesystem;

UploadSpool::UploadSpool(std::string dir, size_t threshold) : dir_(std::move(dir)), threshold_(threshold) {}

UploadSpool::~UploadSpool() { Discard(); }

namespace {

constexpr const char* kLockName = ".server.lock";

// Removes a process folder whose lock nobody holds: its process has ended.
void RemoveIfOrphaned(const fs::path& folder) {
  std::error_code ec;
  {
    osx::FileLock lock(osx::PathText(folder / kLockName));
    if (!lock.held()) return;
  }
  // A file that cannot go now (held by a scanner) is tried again at the next start.
  fs::remove_all(folder, ec);
}

}  // namespace

SpoolFolder::SpoolFolder(const std::string& dir) : path_(dir) {
  std::error_code ec;
  for (fs::directory_iterator it(osx::Path(dir), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    const std::string name = osx::PathText(it->path().filename());
    if (it->is_directory(ignored) && name.starts_with("server-")) {
      RemoveIfOrphaned(it->path());
      continue;
    }
    // Loose files are older servers', which spooled beside each other: only a
    // file nobody has written for a day is a dead process's.
    if (!it->is_regular_file(ignored) || !name.starts_with("upload-")) continue;
    auto written = fs::last_write_time(it->path(), ignored);
    if (!ignored && fs::file_time_type::clock::now() - written > std::chrono::hours(24))
      fs::remove(it->path(), ignored);
  }
  // A folder made here is the owner's alone; the files are private anyway.
  if (fs::create_directories(osx::Path(dir), ec)) osx::RestrictToOwner(dir);
  std::random_device rd;
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string own = osx::PathText(osx::Path(dir) / fmt::Sprintf("server-%08x", rd()));
    if (!fs::create_directory(osx::Path(own), ec)) continue;
    osx::RestrictToOwner(own);
    lock_ = std::make_unique<osx::FileLock>(osx::PathText(osx::Path(own) / kLockName));
    if (!lock_->held()) {
      lock_.reset();
      fs::remove_all(osx::Path(own), ec);
      continue;
    }
    path_ = own;
    own_ = true;
    return;
  }
}

SpoolFolder::~SpoolFolder() {
  if (!own_) return;
  lock_.reset();  // Windows deletes no file that is open
  std::error_code ec;
  fs::remove_all(osx::Path(path_), ec);
}

void UploadSpool::Begin(std::string field, std::string filename, std::string content_type) {
  if (!CloseCurrent()) failed_ = true;
  FormFile p;
  p.field = std::move(field);
  p.filename = std::move(filename);
  p.content_type = std::move(content_type);
  parts_.push_back(std::move(p));
}

bool UploadSpool::ToDisk(FormFile& part) {
  std::error_code ec;
  // A folder made here is the owner's alone; the files are private anyway.
  if (fs::create_directories(osx::Path(dir_), ec)) osx::RestrictToOwner(dir_);
  std::string name;
  out_ = osx::CreateUniquePrivateFile(dir_, "upload-", &name);
  if (!out_) return false;
  made_.push_back(name);
  std::setvbuf(out_, nullptr, _IOFBF, 1 << 16);
  part.path = name;
  if (!part.content.empty() && std::fwrite(part.content.data(), 1, part.content.size(), out_) != part.content.size())
    return false;
  held_ -= part.content.size();
  std::string().swap(part.content);
  return true;
}

bool UploadSpool::Append(const char* data, size_t len) {
  if (failed_ || parts_.empty()) return !failed_;
  FormFile& p = parts_.back();
  p.size += len;
  if (out_ == nullptr && !p.filename.empty() && p.size > threshold_ && !ToDisk(p)) {
    failed_ = true;
    return false;
  }
  if (out_ != nullptr) {
    if (std::fwrite(data, 1, len, out_) != len) failed_ = true;
    return !failed_;
  }
  p.content.append(data, len);
  held_ += len;
  return true;
}

bool UploadSpool::CloseCurrent() {
  if (out_ == nullptr) return true;
  bool ok = std::fclose(out_) == 0;
  out_ = nullptr;
  return ok;
}

bool UploadSpool::Close() {
  if (!CloseCurrent()) failed_ = true;
  return !failed_;
}

void UploadSpool::HandTo(Request& req) {
  for (auto& p : parts_) {
    if (p.filename.empty())
      req.form.emplace(p.field, std::move(p.content));
    else
      req.files.push_back(std::move(p));
  }
  parts_.clear();
  held_ = 0;
}

void UploadSpool::Discard() {
  CloseCurrent();
  parts_.clear();
  held_ = 0;
  std::error_code ec;
  for (const auto& f : made_) fs::remove(osx::Path(f), ec);
  made_.clear();
}

}  // namespace tarvik::http
