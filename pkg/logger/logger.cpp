/*
 * Writes log lines to a size-limited file and to standard error, and reads them back for display.
 * Print builds the whole line, then takes g_mu and hands it to the RotatingLogWriter that
 * InitLogFile installed; until then lines reach standard error alone. The writer has its own mutex
 * for the file handle and the byte count, taken after g_mu when Print calls it. The readers open
 * the file by path and take neither mutex while reading, so the file may grow, shrink or rotate
 * under them.
 */
#include "pkg/logger/logger.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <system_error>

#include "pkg/osx/files.h"
#include "pkg/osx/os.h"
#include "pkg/osx/zone.h"
#include "pkg/text/text.h"

namespace fs = std::filesystem;

namespace tarvik::logger {
namespace {

constexpr const char* kFileName = "tarvik.log";
// The log viewer tells users the file rotates at 5 MB with 5 archives kept.
constexpr uintmax_t kRotateBytes = 5u * 1024 * 1024;
constexpr int kArchives = 5;

// Appends lines to tarvik.log and rotates it to tarvik.log.1 … .5 past 5 MB.
class RotatingLogWriter {
 public:
  RotatingLogWriter(std::string dir) : dir_(std::move(dir)) {}
  ~RotatingLogWriter() {
    if (file_) std::fclose(file_);
  }

  const std::string& Dir() const { return dir_; }
  std::string Path() const { return osx::PathText(osx::Path(dir_) / kFileName); }

  // The new handle is opened before the old one is closed, so a failed open leaves the writer as
  // it was. The size is read from disk because the file may already hold lines of an earlier run.
  bool OpenCurrent() {
    std::FILE* f = osx::OpenPrivateFile(Path(), true);
    if (!f) return false;
    if (file_) std::fclose(file_);
    file_ = f;
    std::error_code ec;
    auto size = fs::file_size(osx::Path(Path()), ec);
    size_ = ec ? 0 : size;
    return true;
  }

  void Write(std::string_view bytes) {
    std::lock_guard lock(mu_);
    if (!file_) return;
    // Checked before writing, so a line is not split over two files. A line that brings the file
    // to exactly 5,242,880 bytes still fits. One longer than the limit is written whole, after a
    // rotation.
    if (size_ + bytes.size() > kRotateBytes) Rotate();
    // Rotate may fail to reopen the file; later writes then return at the check above.
    if (!file_) return;
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    std::fflush(file_);
    size_ += bytes.size();
  }

  std::string Clear() {
    std::lock_guard lock(mu_);
    if (file_) {
      std::fclose(file_);
      file_ = nullptr;
    }
    std::string err;
    std::error_code ec;
    fs::resize_file(osx::Path(Path()), 0, ec);
    // Truncating fails when the file does not exist, so creating it is tried next. The error
    // returned is that of the truncation, and only when creating failed too.
    if (ec) {
      std::FILE* f = osx::OpenPrivateFile(Path(), false);
      if (f)
        std::fclose(f);
      else
        err = "open " + Path() + ": " + ec.message();
    }
    // Logging resumes here, with size_ read again from the emptied file; the old count would bring
    // the next rotation too early.
    OpenCurrent();
    return err;
  }

 private:
  // The caller holds mu_ and has checked that file_ is open.
  void Rotate() {
    std::fclose(file_);
    file_ = nullptr;
    std::error_code ec;
    auto base = osx::Path(dir_) / kFileName;
    auto numbered = [&base](int i) {
      fs::path p = base;
      // += extends the file name to "tarvik.log.1"; the / operator would make a folder of it.
      p += "." + std::to_string(i);
      return p;
    };
    fs::remove(numbered(kArchives), ec);
    // Runs from the highest number down: .4 becomes .5, then .3 becomes .4. Upwards, each rename
    // would land on an archive not yet moved. A missing archive just makes its rename fail, which
    // is ignored.
    for (int i = kArchives - 1; i >= 1; --i) {
      fs::rename(numbered(i), numbered(i + 1), ec);
    }
    fs::rename(base, numbered(1), ec);
    OpenCurrent();
  }

  std::mutex mu_;
  std::string dir_;
  std::FILE* file_ = nullptr;
  uintmax_t size_ = 0;
};

// Also guards g_writer and g_capture. It is not recursive, so CurrentLogDir and CurrentLogPath
// must not be called while it is held.
std::mutex g_mu;  // orders whole lines
std::unique_ptr<RotatingLogWriter> g_writer;
std::string* g_capture = nullptr;

std::string Prefix() { return osx::FormatJakartaNow("%Y/%m/%d %H:%M:%S WIB "); }

}  // namespace

void Print(std::string_view line) {
  std::string out = Prefix();
  out.append(line);
  if (out.empty() || out.back() != '\n') out += '\n';
  std::lock_guard lock(g_mu);
  // The file first: a windowed build has no console, and that must not cost a line.
  if (g_writer) g_writer->Write(out);
  if (g_capture) {
    g_capture->append(out);
  } else {
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
  }
}

void Fatal(std::string_view line) {
  Print(line);
  // _Exit runs no destructors and flushes no streams, so whatever other open files still buffer is
  // flushed here.
  std::fflush(nullptr);
  std::_Exit(1);
}

std::string ResolveDefaultLogDir() {
  auto home = osx::HomeDir();
  if (!home) return "logs";
  return osx::PathText(osx::Path(*home) / "AppData" / "Local" / "TARVIK" / "logs");
}

std::string CurrentLogDir() {
  std::lock_guard lock(g_mu);
  return g_writer ? g_writer->Dir() : ResolveDefaultLogDir();
}

std::string CurrentLogPath() { return osx::PathText(osx::Path(CurrentLogDir()) / kFileName); }

bool InitLogFile() {
  std::string dir = ResolveDefaultLogDir();
  std::error_code ec;
  // The log names users, tables and typed statements: it is the server user's
  // alone, its folder and files (the current one and the archives).
  // Logged even where they cannot be narrowed: without the log nothing would show what happened.
  if (fs::create_directories(osx::Path(dir), ec)) (void)osx::RestrictToOwner(dir);
  for (int i = 1; i <= kArchives; ++i) {
    std::string archive = osx::PathText(osx::Path(dir) / kFileName) + "." + std::to_string(i);
    // As the folder.
    if (fs::is_regular_file(osx::Path(archive), ec)) (void)osx::RestrictToOwner(archive);
  }
  auto w = std::make_unique<RotatingLogWriter>(dir);
  bool ok = w->OpenCurrent();
  std::lock_guard lock(g_mu);
  // Installed even when the open failed: CurrentLogDir then still names this folder, and Write
  // does nothing while it has no file.
  g_writer = std::move(w);
  return ok;
}

std::vector<std::string> GetRecentLines(int n) {
  std::string path = CurrentLogPath();
  std::ifstream in(osx::Path(path), std::ios::binary);
  if (!in) return {fmt::Sprintf("Belum ada catatan log di: %s", path)};
  if (n <= 0) n = 300;
  in.seekg(0, std::ios::end);
  const auto size = static_cast<uint64_t>(std::max<std::streamoff>(0, in.tellg()));
  if (size == 0) return {};

  auto read_at = [&](uint64_t pos, size_t len) {
    std::string buf(len, '\0');
    // A read that reached the end of the file leaves the stream in a failed state, and the next
    // seek would fail without this.
    in.clear();
    in.seekg(static_cast<std::streamoff>(pos));
    in.read(buf.data(), static_cast<std::streamsize>(len));
    buf.resize(static_cast<size_t>(std::max<std::streamsize>(0, in.gcount())));
    return buf;
  };

  // Walk back from the end to the start of the n-th last line, so a large file
  // costs no more than its tail.
  uint64_t end = size;
  // For "a\nb\n" the size is 4 and end becomes 3. The scan finds the line end at offset 1 and
  // records [2, 3) for "b"; the start of the file then gives [0, 1) for "a".
  if (read_at(size - 1, 1) == "\n") end = size - 1;  // a final line end opens no new line
  std::vector<std::pair<uint64_t, uint64_t>> spans;  // [begin, end), newest first
  uint64_t line_end = end, pos = end;
  constexpr uint64_t kChunk = 64 * 1024;
  while (pos > 0 && spans.size() < static_cast<size_t>(n)) {
    uint64_t start = pos > kChunk ? pos - kChunk : 0;
    std::string chunk = read_at(start, static_cast<size_t>(pos - start));
    // The lines found so far are still returned.
    if (chunk.size() != pos - start) break;  // the file shrank meanwhile
    for (uint64_t i = pos; i > start && spans.size() < static_cast<size_t>(n); --i) {
      if (chunk[i - 1 - start] != '\n') continue;
      spans.emplace_back(i, line_end);
      line_end = i - 1;
    }
    pos = spans.size() < static_cast<size_t>(n) ? start : pos;
    if (spans.size() >= static_cast<size_t>(n)) break;
  }
  // The first line of the file has no line end before it, so the scan cannot record it.
  if (pos == 0 && spans.size() < static_cast<size_t>(n)) spans.emplace_back(0, line_end);

  // A line longer than 64 KiB is cut there (on a character boundary) instead of
  // hiding every newer line.
  constexpr size_t kMaxLine = 64 * 1024;
  std::vector<std::string> lines;
  lines.reserve(spans.size());
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
    uint64_t len = it->second - it->first;
    std::string line;
    if (len > kMaxLine) {
      // One byte past the limit is read, so CutToBytes is given text that is over it.
      line = read_at(it->first, kMaxLine + 1);
      line.resize(text::CutToBytes(line, kMaxLine).size());
    } else {
      line = read_at(it->first, static_cast<size_t>(len));
      if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> FindLines(std::string_view words, int n) {
  std::vector<std::string> needles;
  // "db  error" gives "db" and "error": at the second blank j equals i, and nothing is added. A
  // word also matches inside a longer one, as "err" does in "error".
  for (size_t i = 0; i < words.size();) {
    size_t j = words.find_first_of(" \t", i);
    if (j == std::string_view::npos) j = words.size();
    if (j > i) needles.push_back(text::ToLower(words.substr(i, j - i)));
    i = j + 1;
  }
  if (needles.empty()) return GetRecentLines(n);
  std::string path = CurrentLogPath();
  std::ifstream in(osx::Path(path), std::ios::binary);
  if (!in) return {fmt::Sprintf("Belum ada catatan log di: %s", path)};
  if (n <= 0) n = 300;
  constexpr size_t kMaxLine = 64 * 1024;  // as GetRecentLines cuts
  std::deque<std::string> found;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string lower = text::ToLower(line);
    bool all = std::ranges::all_of(needles, [&](const std::string& w) { return lower.find(w) != std::string::npos; });
    if (!all) continue;
    // Cut only after matching, so a word beyond the first 64 KiB of a line still counts.
    if (line.size() > kMaxLine) line.resize(text::CutToBytes(line, kMaxLine).size());
    found.push_back(std::move(line));
    // Dropping the oldest match keeps memory at about n lines, however many match.
    if (found.size() > static_cast<size_t>(n)) found.pop_front();
  }
  return {std::make_move_iterator(found.begin()), std::make_move_iterator(found.end())};
}

std::string ClearLogs() {
  RotatingLogWriter* w = nullptr;
  {
    std::lock_guard lock(g_mu);
    w = g_writer.get();
  }
  if (w) return w->Clear();
  std::string path = CurrentLogPath();
  std::error_code ec;
  fs::resize_file(path, 0, ec);
  if (!ec) return {};
  std::FILE* f = osx::OpenPrivateFile(path, false);
  if (!f) return "open " + path + ": " + ec.message();
  std::fclose(f);
  return {};
}

// Null goes back to standard error. The string stays the caller's and must outlive the capture;
// the log file is written either way.
void SetStderrForTest(std::string* capture) {
  std::lock_guard lock(g_mu);
  g_capture = capture;
}

}  // namespace tarvik::logger
