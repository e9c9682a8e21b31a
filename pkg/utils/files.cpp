/*
 * Resolves the storage folders and packs a folder tree into a ZIP. ZipFolder takes an export slot,
 * lets Walker add the files in name order, and closes the archive, which is when libzip reads the
 * sources. Large files are first deflated into a scratch folder and handed over through a callback
 * source, so that folder has to outlive the close. Errors travel back as Status or Result values.
 */
#include "pkg/utils/files.h"
#include "pkg/utils/export_slots.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

#include <zip.h>

#include "pkg/errors/format.h"
#include "pkg/osx/files.h"
#include "pkg/osx/os.h"
#include "pkg/utils/deflate.h"

namespace fs = std::filesystem;

namespace tarvik::utils {

namespace {

constexpr auto kDirPerms = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;

std::string EnsureDir(const fs::path& dir) {
  std::error_code ec;
  // create_directories is true only when it made the folder, so the permissions of an existing one
  // are left alone.
  if (fs::create_directories(dir, ec)) fs::permissions(dir, kDirPerms, ec);
  return osx::PathText(dir);
}

Error PathError(const std::string& op, const fs::path& p, const std::error_code& ec) {
  return Error(fmt::Sprintf("%s %s: %s", op, osx::PathText(p), ec.message()));
}

// An archive without entries: libzip removes the file instead of writing one.
void WriteEmptyZip(const std::string& path) {
  // The remaining bytes are zero-initialised, which gives an end record with no entries and an
  // empty directory.
  static const char kEnd[22] = {'P', 'K', 5, 6};
  std::ofstream out(osx::Path(path), std::ios::binary | std::ios::trunc);
  out.write(kEnd, sizeof kEnd);
}

// The file's write time as a ZIP entry holds it: local time in Asia/Jakarta,
// which has kept UTC+7 without summer time since 1964. A time before 1980 (or
// unreadable) becomes the first day ZIP can hold.
std::pair<zip_uint16_t, zip_uint16_t> DosTime(const fs::path& file) {
  std::error_code ec;
  auto ft = fs::last_write_time(file, ec);
  if (ec) return {0, (0 << 9) | (1 << 5) | 1};
  // Adding seven hours and then splitting the result as UTC gives Jakarta wall-clock fields
  // whatever the host's time zone is.
  auto secs = std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                  std::chrono::file_clock::to_sys(ft))) +
              7 * 3600;
  std::tm tm = osx::UTCTime(secs);
  if (tm.tm_year < 80) return {0, (0 << 9) | (1 << 5) | 1};
  // Seconds are stored in steps of two: 13:45:31 becomes 13<<11 | 45<<5 | 15 = 28079.
  auto t = static_cast<zip_uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  // tm_year counts from 1900 and ZIP from 1980, tm_mon from 0 and ZIP from 1: 5 March 2024 becomes
  // 44<<9 | 3<<5 | 5 = 22629.
  auto d = static_cast<zip_uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  return {t, d};
}

// Files from this size on are deflated on several threads before libzip takes
// them as they are; smaller ones libzip deflates itself.
constexpr uintmax_t kParallelFrom = 1024 * 1024;

// A file deflated beforehand, handed to libzip as compressed data with its
// sizes and CRC, which libzip then copies without compressing again.
struct Deflated {
  Deflated() { zip_error_init(&error); }
  ~Deflated() { zip_error_fini(&error); }
  std::string path;
  DeflatedFile info;
  std::ifstream in;
  zip_error_t error;
};

// The callback libzip drives for one deflated copy. Failures are recorded in d->error and answered
// with -1; libzip then fetches the details through ZIP_SOURCE_ERROR.
zip_int64_t DeflatedSource(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* d = static_cast<Deflated*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      d->in.open(osx::Path(d->path), std::ios::binary);
      if (d->in) return 0;
      zip_error_set(&d->error, ZIP_ER_OPEN, errno);
      return -1;
    case ZIP_SOURCE_READ: {
      d->in.read(static_cast<char*>(data), static_cast<std::streamsize>(len));
      // A short read at the end sets the stream's fail state but not bad(), so it still returns
      // its byte count, and a count of 0 tells libzip the data has ended.
      if (!d->in.bad()) return static_cast<zip_int64_t>(d->in.gcount());
      zip_error_set(&d->error, ZIP_ER_READ, errno);
      return -1;
    }
    case ZIP_SOURCE_CLOSE:
      d->in.close();
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      // Only fields flagged here are believed. Reporting deflate with both sizes and the CRC is
      // what lets the data pass through without another compression.
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
      st->size = d->info.size;
      st->comp_size = d->info.comp_size;
      st->comp_method = ZIP_CM_DEFLATE;
      st->crc = d->info.crc;
      st->encryption_method = ZIP_EM_NONE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&d->error, data, len);
    case ZIP_SOURCE_FREE:
      // Ends the ownership that Source gave up with release(); d must not be touched after this.
      delete d;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&d->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// State of one walk. `entries` counts the files added so far, names the scratch copies, and tells
// ZipFolder whether there is an archive to write at all.
struct Walker {
  zip_t* za;
  fs::path root;
  int level = 0;
  int entries = 0;
  // Where the deflated copies wait until the archive is closed.
  std::string scratch;

  // The file's source: its deflated copy when it is large, else the file.
  Result<zip_source_t*> Source(const fs::path& file) {
    std::error_code ec;
    uintmax_t size = fs::file_size(file, ec);
    // When the size cannot be read, the file goes to libzip directly, which then reports any
    // problem itself.
    if (ec || size < kParallelFrom) {
      zip_source_t* src = zip_source_file(za, osx::PathText(file).c_str(), 0, -1);
      if (src == nullptr) return Fail(zip_strerror(za));
      return src;
    }
    // Created at the first large file, so a folder of small ones never makes a scratch folder.
    if (scratch.empty()) {
      auto dir = NewWorkFolder("tarvik_zip_");
      if (!dir) return std::unexpected(dir.error());
      scratch = *dir;
    }
    auto d = std::make_unique<Deflated>();
    // The number is unique within the walk: it rises after each added file, and a failed Add ends
    // the walk.
    d->path = osx::PathText(osx::Path(scratch) / std::to_string(entries));
    // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into one
    // thread.
    int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    auto info = DeflateFile(osx::PathText(file), d->path, level <= 0 ? 9 : level, threads);
    if (!info) return std::unexpected(info.error());
    d->info = *info;
    // Until this succeeds the unique_ptr still owns the state, so a null result frees it on
    // return.
    zip_source_t* src = zip_source_function(za, DeflatedSource, d.get());
    if (src == nullptr) return Fail(zip_strerror(za));
    d.release();  // the source frees it
    return src;
  }

  // Goes depth first and stops at the first failure. Folders get no entry of their own, so an
  // empty one leaves no trace in the archive.
  Status Walk(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return std::unexpected(PathError("open", dir, ec));
    std::vector<fs::directory_entry> items;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return std::unexpected(PathError("readdir", dir, ec));
      items.push_back(*it);
    }
    // A failed increment turns the iterator into the end iterator, which leaves the loop before
    // the check inside it can run; this one catches the error.
    if (ec) return std::unexpected(PathError("readdir", dir, ec));
    // Directory order depends on the file system; sorting by name makes the entry order
    // repeatable.
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
      return osx::PathText(a.path().filename()) < osx::PathText(b.path().filename());
    });
    for (const auto& e : items) {
      if (e.is_directory(ec)) {
        if (auto st = Walk(e.path()); !st) return st;
        continue;
      }
      if (auto st = Add(e.path()); !st) return st;
    }
    return {};
  }

  Status Add(const fs::path& file) {
    std::error_code ec;
    fs::path rel = fs::relative(file, root, ec);
    if (ec || rel.empty()) return std::unexpected(PathError("rel", file, ec));
    std::string name = osx::PathText(rel);
    // ZIP names use forward slashes, whichever separator the platform's paths have.
    std::replace(name.begin(), name.end(), '\\', '/');
    // Opened here so an unreadable file stops the walk at its own entry.
    std::ifstream probe(file, std::ios::binary);
    if (!probe) return Fail(fmt::Sprintf("open %s: tidak dapat dibuka", osx::PathText(file)));
    probe.close();
    auto src = Source(file);
    if (!src) return Fail(fmt::Sprintf("zip %s: %s", name, src.error().Message()));
    // On success the archive owns the source. On failure it stays with the caller and has to be
    // freed below, which for a deflated copy also deletes its Deflated state.
    zip_int64_t idx = zip_file_add(za, name.c_str(), *src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (idx < 0) {
      zip_source_free(*src);
      return Fail(fmt::Sprintf("zip %s: %s", name, zip_strerror(za)));
    }
    zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, static_cast<zip_uint32_t>(level));
    auto [dos_time, dos_date] = DosTime(file);
    zip_file_set_dostime(za, static_cast<zip_uint64_t>(idx), dos_time, dos_date, 0);
    ++entries;
    return {};
  }
};

}  // namespace

std::string GetUserDataPath() {
  std::string p = osx::Getenv("USER_DATA_PATH");
  if (!p.empty()) return p;
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  return ec ? std::string(".") : osx::PathText(cwd);
}

// Prefers an existing `storage` folder under the working directory, then the home folder, and last
// the user data path. Only the path is computed here; the callers that need a subfolder create it.
std::string GetUploadBaseDir() {
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  if (!ec && fs::is_directory(cwd / "storage", ec)) return osx::PathText(fs::absolute(cwd / "storage" / "uploads", ec));
  if (auto home = osx::HomeDir()) return osx::PathText(osx::Path(*home) / ".tarvik-backend" / "storage" / "uploads");
  return osx::PathText(osx::Path(GetUserDataPath()) / "storage" / "uploads");
}

std::string GetPdfUploadDir() { return EnsureDir(osx::Path(GetUploadBaseDir()) / "pdf"); }

std::string GetUnstructuredUploadDir() { return EnsureDir(osx::Path(GetUploadBaseDir()) / "unstructured"); }

Status ZipFolder(const std::string& source_dir, const std::string& zip_path, int level) {
  // Held until the function returns. A thread that already has a slot gets an inner one at once,
  // so zipping within a larger export does not wait for itself.
  auto slot = ExportSlot::Take();
  if (!slot) return std::unexpected(fmt::Errorf("gagal membuat file zip: %w", slot.error()));
  {
    // libzip writes the archive only at zip_close, so creating it here reports an unwritable path
    // before any file is walked or compressed.
    std::ofstream create(osx::Path(zip_path), std::ios::binary | std::ios::trunc);
    if (!create) {
      std::error_code ec(errno, std::generic_category());
      return std::unexpected(fmt::Errorf("gagal membuat file zip: %w", PathError("open", osx::Path(zip_path), ec)));
    }
  }
  int err = 0;
  zip_t* za = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (za == nullptr) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    Error cause(fmt::Sprintf("open %s: %s", zip_path, zip_error_strerror(&ze)));
    zip_error_fini(&ze);
    return std::unexpected(fmt::Errorf("gagal membuat file zip: %w", cause));
  }
  Walker w{za, osx::Path(source_dir), level, 0, {}};
  // Deletes the scratch folder on each way out. Its destructor runs at return, after zip_close has
  // read the deflated copies; removing them sooner would make the close fail.
  struct RemoveScratch {
    Walker& w;
    ~RemoveScratch() {
      std::error_code ec;
      if (!w.scratch.empty()) fs::remove_all(osx::Path(w.scratch), ec);
    }
  } remove_scratch{w};
  Status walked = w.Walk(w.root);
  // Also reached when the walk failed before its first entry: an empty archive is left behind and
  // the walk's error is still returned.
  if (w.entries == 0) {
    zip_discard(za);
    WriteEmptyZip(zip_path);
    return walked;
  }
  // Runs after a partial walk too, so the files added before the failure are written while the
  // caller still receives the walk's error.
  if (zip_close(za) != 0) {
    Error closeErr(fmt::Sprintf("zip %s: %s", zip_path, zip_strerror(za)));
    // A failed zip_close leaves the archive handle open, so it has to be discarded to free it and
    // its sources.
    zip_discard(za);
    // A file that vanished while the archive was written must not pass as a whole archive.
    if (walked) return std::unexpected(closeErr);
  }
  return walked;
}

Result<std::string> NewWorkFolder(std::string_view prefix) {
  // One generator per thread, so concurrent callers need no lock.
  static thread_local std::mt19937 rng{std::random_device{}()};
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path dir = osx::Path(osx::TempDir()) /
                   fmt::Sprintf("%s%d_%08x", prefix, static_cast<int64_t>(ms), static_cast<uint32_t>(rng()));
    std::error_code ec;
    // True only for a folder made by this call, so two callers never share one. False without an
    // error means the name was taken, and the next attempt draws a new random part.
    if (fs::create_directories(dir, ec)) return osx::PathText(dir);
    if (ec) return std::unexpected(PathError("mkdir", dir, ec));
  }
  return Fail(fmt::Sprintf("mkdir %s: folder sudah ada", prefix));
}

Status CopyFile(const std::string& src, const std::string& dst) {
  std::error_code ec;
  // An existing destination is replaced; a failure is reported under the source path, even if the
  // destination caused it.
  fs::copy_file(osx::Path(src), osx::Path(dst), fs::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(PathError("copy", osx::Path(src), ec));
  return {};
}

}  // namespace tarvik::utils
