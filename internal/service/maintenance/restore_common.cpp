/*
 * Supplies the steps around a restore: a pass over the backup with replaceable callbacks, and the
 * life of the file saved beforehand. Of comes first and turns a failed save into an error;
 * afterwards the restore ends in Forget, Keep or Stopped, which picks between the other two by how
 * much was restored.
 */
#include "internal/service/maintenance/restore_common.h"

#include <filesystem>

#include "pkg/errors/format.h"
#include "pkg/osx/files.h"

namespace tarvik::service {

BackupEvents NoEvents() {
  BackupEvents e;
  e.begin = [](const std::string&, bool) -> Status { return {}; };
  e.ddl = [](const std::string&, const std::string&) -> Status { return {}; };
  e.row = [](const std::string&, nlohmann::json&&) -> Status { return {}; };
  e.end = [](const std::string&) -> Status { return {}; };
  return e;
}

Status Pass(const BackupOpener& open, bool full, const BackupEvents& events) {
  auto in = open();
  if (!in) return Fail(in.error());
  return ReadBackup(**in, full, events);
}

// Keeps a pointer to `folder`, not a copy, so the folder must outlive the result.
Result<SavedBefore> SavedBefore::Of(Result<std::string> written, const SavedBackups& folder, std::string main,
                                    std::string pelaporan) {
  if (!written)
    return Fail(fmt::Errorf("gagal menyimpan isi sebelum restore, tidak ada yang diubah: %w", written.error()));
  return SavedBefore(std::move(*written), folder, std::move(main), std::move(pelaporan));
}

// A file that is already gone or cannot be removed is not reported.
void SavedBefore::Forget() const {
  std::error_code ec;
  std::filesystem::remove(osx::Path(path_), ec);
}

void SavedBefore::Keep() const {
  (void)folder_->Prune(main_, pelaporan_);  // logs what it removes; the restore is answered either way
}

Error SavedBefore::Stopped(const Error& e, size_t restored) const {
  if (restored == 0) {
    Forget();
    return e;
  }
  Error stopped =
      fmt::Errorf("%w (isi sebelum restore tersimpan di %s)", e, osx::PathText(osx::Path(path_).filename()));
  Keep();
  return stopped;
}

}  // namespace tarvik::service
