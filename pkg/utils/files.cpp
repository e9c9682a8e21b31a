#include "pkg/utils/files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>
#include <vector>

#include <zip.h>

#include "pkg/errors/format.h"
#include "pkg/osx/os.h"

namespace fs = std::filesystem;

namespace tarvik::utils {

namespace {

constexpr auto kDirPerms = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;

std::string EnsureDir(const fs::path& dir) {
  std::error_code ec;
  if (fs::create_directories(dir, ec)) fs::permissions(dir, kDirPerms, ec);
  return dir.string();
}

Error PathError(const std::string& op, const fs::path& p, const std::error_code& ec) {
  return Error(fmt::Sprintf("%s %s: %s", op, p.string(), ec.message()));
}

// An archive without entries: libzip removes the file instead of writing one.
void WriteEmptyZip(const std::string& path) {
  static const char kEnd[22] = {'P', 'K', 5, 6};
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(kEnd, sizeof kEnd);
}

// The file's write time as a ZIP entry holds it: local time in Asia/Jakarta,
// which has kept UTC+7 without summer time since 1964. A time before 1980 (or
// unreadable) becomes the first day ZIP can hold.
std::pair<zip_uint16_t, zip_uint16_t> DosTime(const fs::path& file) {
  std::error_code ec;
  auto ft = fs::last_write_time(file, ec);
  if (ec) return {0, (0 << 9) | (1 << 5) | 1};
  auto secs = std::chrono::system_clock::to_time_t(
                  std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(ft))) +
              7 * 3600;
  std::tm tm = osx::UTCTime(secs);
  if (tm.tm_year < 80) return {0, (0 << 9) | (1 << 5) | 1};
  auto t = static_cast<zip_uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  auto d = static_cast<zip_uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  return {t, d};
}

struct Walker {
  zip_t* za;
  fs::path root;
  int level = 0;
  int entries = 0;

  Status Walk(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return std::unexpected(PathError("open", dir, ec));
    std::vector<fs::directory_entry> items;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return std::unexpected(PathError("readdir", dir, ec));
      items.push_back(*it);
    }
    if (ec) return std::unexpected(PathError("readdir", dir, ec));
    std::sort(items.begin(), items.end(),
              [](const auto& a, const auto& b) { return a.path().filename().string() < b.path().filename().string(); });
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
    std::string name = rel.generic_string();
    std::replace(name.begin(), name.end(), '\\', '/');
    // Opened here so an unreadable file stops the walk at its own entry.
    std::ifstream probe(file, std::ios::binary);
    if (!probe) return Fail(fmt::Sprintf("open %s: tidak dapat dibuka", file.string()));
    probe.close();
    zip_source_t* src = zip_source_file(za, file.string().c_str(), 0, -1);
    if (src == nullptr) return Fail(fmt::Sprintf("zip %s: %s", name, zip_strerror(za)));
    zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (idx < 0) {
      zip_source_free(src);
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
  return ec ? std::string(".") : cwd.string();
}

std::string GetUploadBaseDir() {
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  if (!ec && fs::is_directory(cwd / "storage", ec)) return fs::absolute(cwd / "storage" / "uploads", ec).string();
  if (auto home = osx::HomeDir()) return (fs::path(*home) / ".tarvik-backend" / "storage" / "uploads").string();
  return (fs::path(GetUserDataPath()) / "storage" / "uploads").string();
}

std::string GetPdfUploadDir() { return EnsureDir(fs::path(GetUploadBaseDir()) / "pdf"); }

std::string GetUnstructuredUploadDir() { return EnsureDir(fs::path(GetUploadBaseDir()) / "unstructured"); }

Status ZipFolder(const std::string& source_dir, const std::string& zip_path, int level) {
  {
    std::ofstream create(zip_path, std::ios::binary | std::ios::trunc);
    if (!create) {
      std::error_code ec(errno, std::generic_category());
      return std::unexpected(
          fmt::Errorf("gagal membuat file zip: %w", PathError("open", zip_path, ec)));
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
  Walker w{za, fs::path(source_dir), level};
  Status walked = w.Walk(w.root);
  if (w.entries == 0) {
    zip_discard(za);
    WriteEmptyZip(zip_path);
    return walked;
  }
  if (zip_close(za) != 0) {
    Error closeErr(fmt::Sprintf("zip %s: %s", zip_path, zip_strerror(za)));
    zip_discard(za);
    // A file that vanished while the archive was written must not pass as a whole archive.
    if (walked) return std::unexpected(closeErr);
  }
  return walked;
}

Result<std::string> NewWorkFolder(std::string_view prefix) {
  static thread_local std::mt19937 rng{std::random_device{}()};
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path dir = fs::path(osx::TempDir()) /
                   fmt::Sprintf("%s%d_%08x", prefix, static_cast<int64_t>(ms), static_cast<uint32_t>(rng()));
    std::error_code ec;
    if (fs::create_directories(dir, ec)) return dir.string();
    if (ec) return std::unexpected(PathError("mkdir", dir, ec));
  }
  return Fail(fmt::Sprintf("mkdir %s: folder sudah ada", prefix));
}

Status CopyFile(const std::string& src, const std::string& dst) {
  std::error_code ec;
  fs::copy_file(src, dst, fs::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(PathError("copy", fs::path(src), ec));
  return {};
}

}  // namespace tarvik::utils
