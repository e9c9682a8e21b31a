// Where uploaded files are kept, and the file helpers of the exports: a whole
// folder into a ZIP file, and a plain copy.
#pragma once

#include <string>
#include <string_view>

#include "pkg/errors/error.h"

namespace tarvik::utils {

// USER_DATA_PATH when set, else the working folder, else ".".
std::string GetUserDataPath();

// The upload base, worked out anew on every call (creates nothing):
// <working folder>/storage/uploads when the working folder has a folder
// "storage", else <home>/.tarvik-backend/storage/uploads, else
// GetUserDataPath()/storage/uploads.
std::string GetUploadBaseDir();

// <base>/pdf and <base>/unstructured, created with their parents on every call.
// A failure to create is ignored here; the caller notices when it writes.
std::string GetPdfUploadDir();
std::string GetUnstructuredUploadDir();

// Writes every file below `source_dir` into a new ZIP at `zip_path` (replaced
// when present), deflated, named by its path relative to the folder with forward
// slashes, folders in lexical order, no entries for folders. The first error is
// returned; the archive then holds the entries written before it (a missing
// source folder leaves an empty archive). "gagal membuat file zip: ..." when the
// file cannot be created. `level` is the deflate level, 1 (fastest) to 9; 0
// takes the library's default (9). The default 5 deflates report text in a
// fifth of level 9's time (zlib's level 6 in twice as long gains nothing on
// such text; level 4 is 6% larger). Files of 1 MiB and more are deflated on
// several threads. Entries carry the file's write time in Asia/Jakarta.
Status ZipFolder(const std::string& source_dir, const std::string& zip_path, int level = 5);

// A new empty folder <temp>/<prefix><unix ms>_<8 random hex digits>, so that
// jobs running at once never share a work folder.
Result<std::string> NewWorkFolder(std::string_view prefix);

// Copies a file, replacing the destination.
Status CopyFile(const std::string& src, const std::string& dst);

}  // namespace tarvik::utils
