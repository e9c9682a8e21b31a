/*
 * Opens, creates, locks and replaces files under UTF-8 paths, and keeps chosen ones to the
 * process's own user. The first half serves Windows with access lists, the second POSIX with mode
 * bits and owner ids; both offer the same functions, and FolderWritable and FileLock follow for
 * both. Private files get their narrow access in the call that creates them, and creation fails on
 * a name already taken. On Windows, Me supplies the identity that OwnerOnly turns into an access
 * list, which the private functions apply.
 */
#include "pkg/osx/files.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include "pkg/osx/wide.h"
#else
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace tarvik::osx {

#ifdef _WIN32

// The first conversion asks for the length and the second fills the buffer. Empty text returns
// early, because the API treats a length of 0 as an error. The length is passed explicitly, so no
// terminating zero is counted in the result.
std::wstring Wide(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string Narrow(const wchar_t* w, size_t len) {
  if (len == 0) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), out.data(), n, nullptr, nullptr);
  return out;
}

std::string Narrow(const std::wstring& w) { return Narrow(w.data(), w.size()); }

fs::path Path(const std::string& utf8) { return fs::path(Wide(utf8)); }
std::string PathText(const fs::path& p) { return Narrow(p.native()); }

std::FILE* OpenFile(const std::string& path, const char* mode) {
  return _wfopen(Wide(path).c_str(), Wide(mode).c_str());
}

// For callers that must pass a path in the process's ANSI code page. Whenever no exact form in
// that code page is found, the UTF-8 text comes back unchanged.
std::string NarrowPath(const std::string& utf8) {
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return utf8;
  // The deepest folder that exists, by its short (8.3) name, which is ASCII
  // where the volume keeps such names; the rest (the file to make) as given.
  fs::path head = Path(utf8), tail;
  std::error_code ec;
  // For C:\Ü\new\f.db where only C:\Ü exists, tail grows from f.db to new\f.db and head ends as
  // C:\Ü. An empty tail is treated apart, since joining with an empty path would add a trailing
  // separator. The loop ends at the root at the latest.
  while (head.has_relative_path() && !fs::exists(head, ec)) {
    tail = tail.empty() ? head.filename() : head.filename() / tail;
    head = head.parent_path();
  }
  std::wstring shorter(32768, L'\0');
  DWORD n = GetShortPathNameW(head.c_str(), shorter.data(), static_cast<DWORD>(shorter.size()));
  // Zero means failure; a value as large as the buffer means the name did not fit.
  if (n == 0 || n >= shorter.size()) return utf8;
  shorter.resize(n);
  std::wstring wide = (tail.empty() ? fs::path(shorter) : fs::path(shorter) / tail).native();
  BOOL lossy = FALSE;
  // Best-fit replacement is switched off because a merely similar letter would name a different
  // file. A character with no exact equivalent sets lossy, and the result is dropped.
  int len = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, &lossy);
  if (len <= 0 || lossy) return utf8;
  std::string out(static_cast<size_t>(len), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), out.data(), len,
                      nullptr, nullptr);
  return out;
}

namespace {

// The user the process runs as, and the owner its new files get (an elevated
// administrator's files belong to the Administrators group).
struct Identity {
  std::vector<unsigned char> user, owner;
};

// Read once, on first use, and kept for the life of the process. If the token cannot be read the
// lists stay empty, so callers test for empty before using them as a SID.
const Identity& Me() {
  static const Identity me = [] {
    Identity id;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return id;
    auto read = [&](TOKEN_INFORMATION_CLASS cls) {
      DWORD n = 0;
      GetTokenInformation(token, cls, nullptr, 0, &n);
      std::vector<unsigned char> buf(n);
      if (n == 0 || !GetTokenInformation(token, cls, buf.data(), n, &n)) return std::vector<unsigned char>{};
      PSID sid = cls == TokenUser ? reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid
                                  : reinterpret_cast<TOKEN_OWNER*>(buf.data())->Owner;
      DWORD len = GetLengthSid(sid);
      // The SID points into buf, which is gone when the lambda returns, so its bytes are copied
      // out.
      std::vector<unsigned char> out(len);
      CopySid(len, out.data(), sid);
      return out;
    };
    id.user = read(TokenUser);
    id.owner = read(TokenOwner);
    CloseHandle(token);
    return id;
  }();
  return me;
}

// An access list with one entry: full control for this process's user,
// inherited by what a folder holds. Nothing is inherited from the parent.
struct OwnerOnly {
  std::vector<unsigned char> acl;
  SECURITY_DESCRIPTOR sd;
  SECURITY_ATTRIBUTES sa;
  bool ok = false;

  explicit OwnerOnly(bool folder) {
    const auto& user = Me().user;
    if (user.empty()) return;
    PSID sid = const_cast<unsigned char*>(user.data());
    DWORD size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
    acl.resize(size);
    PACL a = reinterpret_cast<PACL>(acl.data());
    DWORD inherit = folder ? (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) : 0;
    ok = InitializeAcl(a, size, ACL_REVISION) && AddAccessAllowedAceEx(a, ACL_REVISION, inherit, GENERIC_ALL, sid) &&
         InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) &&
         SetSecurityDescriptorDacl(&sd, TRUE, a, FALSE) &&
         SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    sa.nLength = sizeof sa;
    sa.lpSecurityDescriptor = &sd;
    sa.bInheritHandle = FALSE;
  }
  PACL Acl() { return reinterpret_cast<PACL>(acl.data()); }
};

bool IsFolder(const std::wstring& w) {
  DWORD attr = GetFileAttributesW(w.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

// Takes over the handle. Once _open_osfhandle succeeds the descriptor owns it, and after _fdopen
// the stream owns the descriptor, so each failure closes just the outermost owner and the caller
// must not close h itself.
std::FILE* AsFile(HANDLE h) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, "wb");
  if (!f) _close(fd);
  return f;
}

}  // namespace

// Accepts a folder that already exists, but only if it is a real folder owned by this process's
// identity; its access is narrowed when it is wider. *why is filled for kCannotCreate alone.
PrivateDir MakePrivateDir(const std::string& dir, std::string* why) {
  std::wstring w = Wide(dir);
  OwnerOnly acl(true);
  if (!acl.ok) return PrivateDir::kCannotRestrict;
  // As on Linux, a file standing at the name is a failure to create the folder.
  if (!CreateDirectoryW(w.c_str(), &acl.sa)) {
    // Saved at once, because IsFolder makes a system call that may replace the last error.
    DWORD err = GetLastError();
    if (err != ERROR_ALREADY_EXISTS || !IsFolder(w)) {
      if (why) *why = std::system_category().message(static_cast<int>(err));
      return PrivateDir::kCannotCreate;
    }
  }
  DWORD attr = GetFileAttributesW(w.c_str());
  // A reparse point such as a junction or symbolic link is refused, since it may lead to a folder
  // elsewhere.
  if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY) || (attr & FILE_ATTRIBUTE_REPARSE_POINT))
    return PrivateDir::kNotOwn;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(w.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                            &sd) != ERROR_SUCCESS)
    return PrivateDir::kNotOwn;
  const auto& me = Me();
  bool mine = owner && ((!me.user.empty() && EqualSid(owner, const_cast<unsigned char*>(me.user.data()))) ||
                        (!me.owner.empty() && EqualSid(owner, const_cast<unsigned char*>(me.owner.data()))));
  // owner points into sd, so the comparison had to come first.
  LocalFree(sd);
  if (!mine) return PrivateDir::kNotOwn;
  if (!IsOwnerOnly(dir) && !RestrictToOwner(dir)) return PrivateDir::kCannotRestrict;
  return PrivateDir::kReady;
}

std::FILE* CreatePrivateFile(const std::string& path) {
  OwnerOnly acl(false);
  if (!acl.ok) return nullptr;
  // CREATE_NEW fails when the name exists, so an existing file is not opened or emptied. While the
  // stream is open, others may open the file for reading but not for writing or deleting.
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &acl.sa, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  return AsFile(h);
}

// Without a security descriptor of its own the file inherits its access from the folder, unlike
// CreatePrivateFile.
std::FILE* CreateNewFile(const std::string& path) {
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  return AsFile(h);
}

std::FILE* CreateUniquePrivateFile(const std::string& dir, const std::string& prefix, std::string* path) {
  static const char* kChars = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    // 26 letters and 10 digits, hence 36.
    for (int i = 0; i < 10; ++i) name += kChars[rd() % 36];
    std::string full = PathText(Path(dir) / Path(name));
    if (std::FILE* f = CreatePrivateFile(full)) {
      *path = full;
      return f;
    }
    // Only a name already taken is worth another try; a missing folder or refused access would
    // fail the same way each time.
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return nullptr;
  }
  return nullptr;
}

bool RestrictToOwner(const std::string& path) {
  std::wstring w = Wide(path);
  OwnerOnly acl(IsFolder(w));
  if (!acl.ok) return false;
  // Replaces the access list and blocks entries from the parent folder; the owner stays as it was.
  return SetNamedSecurityInfoW(w.data(), SE_FILE_OBJECT,
                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                               acl.Acl(), nullptr) == ERROR_SUCCESS;
}

bool IsOwnerOnly(const std::string& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(Wide(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &sd) != ERROR_SUCCESS)
    return false;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  // A null list grants everyone full access, so it fails here. An unprotected one fails too, since
  // it can take entries from the parent folder.
  bool ok = dacl != nullptr && GetSecurityDescriptorControl(sd, &control, &revision) && (control & SE_DACL_PROTECTED);
  const auto& user = Me().user;
  for (DWORD i = 0; ok && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) {
      ok = false;
      break;
    }
    auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;  // a denial narrows further
    PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    ok = !user.empty() && EqualSid(sid, const_cast<unsigned char*>(user.data()));
  }
  // The list and its SIDs lie inside sd, so it is freed after the last comparison.
  LocalFree(sd);
  return ok;
}

// Returns the error text, or empty on success. The old program is copied to .bak, renamed aside,
// and fresh then takes its name. fresh must lie on the same volume, since the move does not fall
// back to copying.
std::string ReplaceExecutable(const std::string& exe, const std::string& fresh) {
  std::wstring w = Wide(exe), n = Wide(fresh);
  auto error = [] { return std::system_category().message(static_cast<int>(GetLastError())); };
  std::wstring bak = w + L".bak";
  DeleteFileW(bak.c_str());
  if (!CopyFileW(w.c_str(), bak.c_str(), FALSE)) return error();
  // A running .exe cannot be overwritten or removed, but it can be renamed.
  std::wstring aside = w + L".old";
  // Deleting fails while a process still runs from that file. The name used instead, such as
  // app.exe.123456.old, still ends in ".old", so RemoveReplacedExecutable finds it.
  if (!DeleteFileW(aside.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
    aside = w + L"." + std::to_wstring(GetTickCount64()) + L".old";  // an earlier one still runs
  if (!MoveFileExW(w.c_str(), aside.c_str(), 0)) return error();
  if (!MoveFileExW(n.c_str(), w.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    // The text is taken before the rename that puts the old program back, as that call may replace
    // the last error.
    std::string why = error();
    MoveFileExW(aside.c_str(), w.c_str(), 0);
    return why;
  }
  return {};
}

void RemoveReplacedExecutable(const std::string& exe) {
  fs::path p = Path(exe);
  std::wstring stem = p.filename().native() + L".";
  fs::path dir = p.parent_path();
  // dir and stem are captured by value because the detached thread outlives this call. It tries up
  // to 60 times, a second apart, and stops early once no matching file is left.
  std::thread([dir, stem] {
    // The previous process ends within a second of starting us; its file can
    // go only once it has.
    for (int attempt = 0; attempt < 60; ++attempt) {
      bool left = false;
      std::error_code ec;
      // The error-code forms are used because an exception that leaves a thread ends the whole
      // process.
      for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::wstring name = it->path().filename().native();
        if (!name.starts_with(stem) || !name.ends_with(L".old")) continue;
        if (!DeleteFileW(it->path().c_str())) left = true;
      }
      if (!left) return;
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }).detach();
}

#else

fs::path Path(const std::string& utf8) { return fs::path(utf8); }
std::string PathText(const fs::path& p) { return p.string(); }

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::string NarrowPath(const std::string& utf8) { return utf8; }

PrivateDir MakePrivateDir(const std::string& dir, std::string* why) {
  std::error_code ec;
  // A folder that is already there is no error; it goes on to the checks below.
  fs::create_directory(dir, ec);
  if (ec) {
    if (why) *why = ec.message();
    return PrivateDir::kCannotCreate;
  }
  struct stat st {};
  // lstat looks at the name itself, so a symbolic link to a folder is refused rather than
  // followed.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return PrivateDir::kNotOwn;
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return PrivateDir::kCannotRestrict;
  return PrivateDir::kReady;
}

namespace {

// The stream of a file just created at path; the file goes when there is none.
std::FILE* AsFile(int fd, const std::string& path) {
  // A negative descriptor passes straight through, so callers can hand over the result of open or
  // mkostemp unchecked.
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    ::unlink(path.c_str());
  }
  return f;
}

}  // namespace

// The "x" makes fopen fail when the file exists. The mode follows the umask, unlike the fixed 0600
// of CreatePrivateFile.
std::FILE* CreateNewFile(const std::string& path) { return std::fopen(path.c_str(), "wbx"); }

std::FILE* CreatePrivateFile(const std::string& path) {
  // O_EXCL refuses an existing name, links included, and O_CLOEXEC keeps the descriptor out of
  // programs this process starts.
  return AsFile(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600), path);
}

std::FILE* CreateUniquePrivateFile(const std::string& dir, const std::string& prefix, std::string* path) {
  std::string name = (fs::path(dir) / (prefix + "XXXXXX")).string();
  // mkostemp overwrites the six X's in place, so name holds the real path afterwards. It creates
  // the file with mode 0600.
  std::FILE* f = AsFile(::mkostemp(name.data(), O_CLOEXEC), name);
  if (f) *path = name;
  return f;
}

bool RestrictToOwner(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // A folder needs the execute bit to be entered, hence 0700 against 0600.
  return ::chmod(path.c_str(), S_ISDIR(st.st_mode) ? 0700 : 0600) == 0;
}

bool IsOwnerOnly(const std::string& path) {
  struct stat st {};
  // 077 covers the group's and others' bits: 0600 & 077 is 0 and passes, 0640 & 077 is 040 and
  // does not.
  return ::stat(path.c_str(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// The running program's file is not written to: rename points the name exe at the new file in one
// step, and .bak keeps the old one. fresh must be on the same file system, or the rename fails. If
// no backup can be made, exe is left alone.
std::string ReplaceExecutable(const std::string& exe, const std::string& fresh) {
  std::error_code ec;
  const std::string bak = exe + ".bak";
  fs::remove(bak, ec);
  ec.clear();
  // A hard link needs no copying but fails when .bak exists, hence the removal before it. Where
  // links are not possible the file is copied instead.
  fs::create_hard_link(exe, bak, ec);
  if (ec) {
    ec.clear();
    fs::copy_file(exe, bak, fs::copy_options::overwrite_existing, ec);
  }
  // A running program keeps its own copy of the file it was started from.
  if (!ec) fs::rename(fresh, exe, ec);
  return ec ? ec.message() : std::string();
}

void RemoveReplacedExecutable(const std::string&) {}  // nothing is put aside here

#endif

// Creates a real file instead of reading permissions, so a read-only volume is noticed too.
bool FolderWritable(const std::string& dir) {
  std::string probe;
  std::FILE* f = CreateUniquePrivateFile(dir, ".tarvik-write-", &probe);
  if (!f) return false;
  // Closed before removal, because Windows does not delete the file while this handle is open.
  std::fclose(f);
  std::error_code ec;
  fs::remove(Path(probe), ec);
  return true;
}

FileLock::FileLock(const std::string& path) {
#ifdef _WIN32
  // No sharing: the open itself is the lock, until the handle closes.
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  handle_ = reinterpret_cast<intptr_t>(h);
  held_ = true;
#else
  // O_CLOEXEC matters here: a started program that inherited the descriptor would keep the lock
  // after this process closed it.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  handle_ = fd;
  // LOCK_NB returns at once when another holder has the lock; held_ is then false, though the
  // descriptor stays open.
  held_ = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
#endif
}

FileLock::~FileLock() {
  // Tests the handle and not held_, so a file that was opened but not locked is closed too.
  // Closing releases the lock; the lock file itself stays on disk.
  if (handle_ == -1) return;
#ifdef _WIN32
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
#else
  ::close(static_cast<int>(handle_));
#endif
}

}  // namespace tarvik::osx
