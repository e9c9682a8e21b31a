// The one standard logger: every line gets a date-and-time prefix and goes to the
// log file (once InitLogFile ran) and to standard error. Safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pkg/errors/format.h"

namespace tarvik::logger {

// Writes one line (a line end is added when missing).
void Print(std::string_view line);

template <class... A>
void Printf(std::string_view format, const A&... args) {
  Print(fmt::Sprintf(format, args...));
}

// Logs the line and ends the process with status 1 at once, without the stop steps.
[[noreturn]] void Fatal(std::string_view line);

template <class... A>
[[noreturn]] void Fatalf(std::string_view format, const A&... args) {
  Fatal(fmt::Sprintf(format, args...));
}

// The log folder: <home>/AppData/Local/TARVIK/logs, or "logs" without a home folder.
std::string ResolveDefaultLogDir();
// The folder in use: the current writer's, else the default.
std::string CurrentLogDir();
// Full path of tarvik.log in the folder in use.
std::string CurrentLogPath();

// Creates the log folder, opens tarvik.log for appending and sends every later
// line to it (first) and to standard error. The folder it creates, the file and
// its archives are the server user's alone (0700, 0600). Returns false when the
// file could not be opened; lines then still reach standard error.
bool InitLogFile();

// The last n lines of tarvik.log in file order (n <= 0 means 300). A missing file
// gives one line "Belum ada catatan log di: <path>". Reads only the tail of the
// file; a line over 64 KiB is cut to its first 64 KiB (whole characters).
std::vector<std::string> GetRecentLines(int n);

// The last n lines of tarvik.log (n <= 0 means 300), in file order, that hold
// every word of `words` (split on spaces and tabs; A-Z matched as a-z). The
// whole file is read, so a match is found however far back it lies. Blank
// `words` is GetRecentLines; a missing file gives its note as that does.
std::vector<std::string> FindLines(std::string_view words, int n);

// Empties tarvik.log (creating it when missing); returns the error text or empty.
std::string ClearLogs();

// Tests capture lines here instead of standard error.
void SetStderrForTest(std::string* capture);

}  // namespace tarvik::logger
