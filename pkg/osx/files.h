// Files and folders the way each system allows: paths in UTF-8 inside the
// program (wide-character calls at the Windows boundary), files readable by the
// server's user alone (0600/0700 on Linux, an owner-only access list on
// Windows), and putting a new executable in place of the running one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace tarvik::osx {

// A path from UTF-8 text, and the UTF-8 text of a path. On Windows a plain
// std::string path would be read in the machine's code page, which loses a
// non-ASCII user name.
std::filesystem::path Path(const std::string& utf8);
std::string PathText(const std::filesystem::path& p);

// std::fopen with a UTF-8 path; mode as fopen's (always give "b": text files
// keep the same bytes on every system).
std::FILE* OpenFile(const std::string& path, const char* mode);

// The path for a C library that opens files with plain fopen (libxlsxwriter):
// on Windows that reads the machine's code page, so a non-ASCII folder is
// named by its short (8.3) name. Unchanged elsewhere, and where no such name
// exists (the library then reports the file it could not open).
std::string NarrowPath(const std::string& utf8);

// Outcome of MakePrivateDir; *why, when given, receives the system's reason.
enum class PrivateDir {
  kReady,           // a folder of this user, now the user's alone
  kCannotCreate,    // missing and could not be made
  kNotOwn,          // a link, not a folder, or another user's
  kCannotRestrict,  // its access could not be narrowed
};
// Makes the folder when missing (its parent must exist), checks that it is a
// real folder (not a link) owned by this process's user, and leaves it open to
// that user alone.
PrivateDir MakePrivateDir(const std::string& dir, std::string* why = nullptr);

// Creates a new file that must not exist yet, with the folder's usual access,
// opened for binary writing; null when it exists or cannot be made. (The
// Windows C library ignores fopen's "x".)
std::FILE* CreateNewFile(const std::string& path);
// Creates a new file that must not exist yet (a link there counts as existing),
// open to this process's user alone, opened for binary writing. Null when it
// exists or cannot be made.
std::FILE* CreatePrivateFile(const std::string& path);
// Creates a new private file with a unique name "<prefix><random>" in dir;
// *path receives its name. Null when it cannot be made.
std::FILE* CreateUniquePrivateFile(const std::string& dir, const std::string& prefix, std::string* path);

// Narrows an existing file or folder to this process's user alone (0600 or
// 0700); false when that fails.
bool RestrictToOwner(const std::string& path);
// True when the file or folder is open to this process's user alone.
bool IsOwnerOnly(const std::string& path);

// Puts the verified file `fresh` in place of the executable `exe`, which may be
// running, keeping the previous one as "<exe>.bak". On Linux the new file is
// renamed over the old (a running program keeps its own copy). Windows cannot
// overwrite a running .exe: the old one is renamed aside to "<exe>.old" (removed
// at the next start by RemoveReplacedExecutable) and the new one takes its name.
// Empty on success, else why not; on failure `exe` is as it was.
std::string ReplaceExecutable(const std::string& exe, const std::string& fresh);
// Removes what an earlier ReplaceExecutable put aside beside exe, trying for a
// while on a thread of its own: the old process may still be ending.
void RemoveReplacedExecutable(const std::string& exe);
// Whether this process may create files in the folder (a program installed
// under Program Files may not).
bool FolderWritable(const std::string& dir);

// A file held open and locked for as long as this object lives, and by the
// system no longer than the process: a crash or a kill releases it. Another
// process, or another lock of this one, cannot take it meanwhile.
class FileLock {
 public:
  // Creates the file when missing and takes it; held() is false when another
  // holder has it or it cannot be made.
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return held_; }

 private:
  intptr_t handle_ = -1;
  bool held_ = false;
};

}  // namespace tarvik::osx
