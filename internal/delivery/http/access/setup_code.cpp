/*
 * Issues a random setup code, leaves it in a private file for whoever can read the server's
 * directory, and checks what is typed against the copy in memory. Listening must come first, as it
 * fixes the file name; Renew then replaces the code under that name. When no code could be made or
 * written, Accepts refuses everything.
 */
#include "internal/delivery/http/access/setup_code.h"

#include <openssl/rand.h>

#include <cstdio>
#include <filesystem>

#include "pkg/logger/logger.h"
#include "pkg/osx/files.h"

namespace tarvik::http {

namespace {

// No 0/O or 1/I to misread: 16 of them carry 80 bits.
constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr size_t kLength = 16;

// Applied to both the stored and the typed code, so "abcd-efgh" and "ABCD EFGH" compare equal.
std::string Normal(std::string_view typed) {
  std::string out;
  for (char c : typed) {
    if (c == '-' || c == ' ' || c == '\t') continue;
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

}  // namespace

std::string SetupCodeFileName(int port, int configured_port) {
  if (port == configured_port) return kSetupCodeFileName;
  // A server on port 8081 when 8080 was configured writes "setup-code-8081.txt", leaving the
  // default file alone.
  return "setup-code-" + std::to_string(port) + ".txt";
}

SetupCode::SetupCode(const std::string& dir) : dir_(dir) {}

void SetupCode::Listening(int port, int configured_port) {
  std::lock_guard lock(mu_);
  if (dir_.empty()) return;
  name_ = SetupCodeFileName(port, configured_port);
  WriteFresh();
}

void SetupCode::WriteFresh() {
  // Called with mu_ held. Clearing first means each early return below leaves no code that Accepts
  // would take.
  code_.clear();
  unsigned char raw[kLength];
  if (RAND_bytes(raw, sizeof raw) != 1) {
    logger::Print(
        "⚠️ Kode setup tidak dapat dibuat (sumber acak aman tidak tersedia): pengaturan tanpa login tertutup");
    return;
  }
  std::string code;
  for (size_t i = 0; i < kLength; ++i) {
    if (i > 0 && i % 4 == 0) code += '-';
    // The alphabet has 32 characters and 256 is a multiple of 32, so the remainder favours none:
    // byte 70 gives index 6, 'G'.
    code += kAlphabet[raw[i] % kAlphabet.size()];
  }
  // Written beside the file and renamed over it: a reader never meets half a
  // code, and a link planted at the name is replaced, never followed.
  const std::filesystem::path target = osx::Path(dir_) / name_;
  std::string tmp;
  std::FILE* f = osx::CreateUniquePrivateFile(dir_, ".setup-code-", &tmp);
  bool ok = f != nullptr;
  if (f) {
    const std::string text = code + "\n";
    ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose stands first so the file is closed even after a short write; its result counts
    // because buffered data may fail only then.
    ok = std::fclose(f) == 0 && ok;
  }
  std::error_code ec;
  if (ok) std::filesystem::rename(osx::Path(tmp), target, ec);
  if (!ok || ec) {
    if (!tmp.empty()) std::filesystem::remove(osx::Path(tmp), ec);
    logger::Printf("⚠️ Kode setup tidak dapat ditulis ke %s: pengaturan tanpa login tertutup",
                   osx::PathText(target));
    return;
  }
  // Set only once the rename has succeeded, so an accepted code is one that reached the file.
  code_ = Normal(code);
  file_ = osx::PathText(target);
  logger::Printf(
      "🔑 Kode setup untuk pengaturan database tanpa login ada di berkas %s (hanya untuk pengguna server ini)", file_);
}

std::string SetupCode::File() const {
  std::lock_guard lock(mu_);
  return file_;
}

bool SetupCode::Accepts(std::string_view typed) const {
  const std::string t = Normal(typed);
  std::lock_guard lock(mu_);
  if (code_.empty() || t.size() != code_.size()) return false;
  unsigned char diff = 0;
  // Differences are gathered over the full length instead of stopping at the first, so timing does
  // not show how many leading characters match.
  for (size_t i = 0; i < t.size(); ++i) diff |= static_cast<unsigned char>(t[i] ^ code_[i]);
  return diff == 0;
}

void SetupCode::Renew() {
  std::lock_guard lock(mu_);
  // Before Listening has set a name there is no file to replace.
  if (dir_.empty() || name_.empty()) return;
  WriteFresh();
}

}  // namespace tarvik::http
