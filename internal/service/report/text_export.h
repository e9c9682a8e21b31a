// The regulator text exports of the report modules: a private work folder, one
// text file per table streamed from its query, copies of stored attachments,
// and the ZIP the browser downloads. A module passes the file names, header
// lines, queries, layouts and value formatting that are its own.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"
#include "pkg/utils/text_writer.h"

namespace tarvik::service::report {

// A new folder under the temporary folder, removed with everything in it when
// the last holder lets go (after the download was sent). Shared between the
// export and the reply.
class WorkFolder {
 public:
  // <temp>/<prefix><unix ms>_<random>.
  static Result<std::shared_ptr<WorkFolder>> Create(std::string_view prefix);
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  const std::string& Path() const { return path_; }

 private:
  explicit WorkFolder(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// A finished export: the file to send and the folder that holds it.
struct ExportFile {
  std::shared_ptr<WorkFolder> folder;
  std::string path;
};

// One text file: the header line, then one line per row of the query.
struct TextFile {
  std::string path;
  std::string header;  // without the line end; empty: no header line
  std::string query;   // empty: the header alone
  std::vector<database::Param> args;
  std::string footer;  // without the line end; empty: no footer line after the rows
  utils::TextLineOptions line;
  utils::FieldFormatter format;
  // Rows for which this gives false are left out (and not counted).
  std::function<bool(const database::Row&)> keep;
  // A header that carries the number of lines: it replaces `header`, and the
  // lines go first to a side file "<path>.tmp_data" that is appended behind the
  // header and removed, so the rows are read once and never held in memory.
  std::function<std::string(int64_t lines)> header_of;
  bool log_query_error = true;
};

// Creates (or truncates) the file and writes it through a 256 KiB buffer, rows
// streamed from the database one at a time; a row that cannot be read is left
// out. Fails when the file cannot be created or written, or when the query
// fails (logged under `log_tag`): a file cut short must not pass as whole.
Status WriteTextFile(database::Executor& db, const TextFile& f, std::string_view log_tag);

// A stored attachment path resolved below the upload folder: the leading parts
// in `strip` removed (each at most once, in order), the rest joined to the
// folder. Nullopt when the result lies outside the folder (logged under
// `log_tag` with the stored text), or is not a regular file.
std::optional<std::filesystem::path> ResolveStoredPath(const std::string& upload_dir, std::string_view stored,
                                                       const std::vector<std::string>& strip, std::string_view log_tag);

}  // namespace tarvik::service::report
