/*
 * Finds a newer release in a manifest, downloads it and puts it in place of the running
 * executable. CheckUpdate reads the manifest, ChoosePackage decides whether and what to install,
 * DownloadTo fetches and hashes the file, and Install swaps it in. StartDownload runs that chain
 * on its own thread, and callers follow it through the progress record, which a mutex guards. The
 * signature covers the expected hash and is checked before the download, so the later hash
 * comparison ties the file to it. The new program runs only after a restart.
 */
#include "internal/service/maintenance/updater_service.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "config/manager.h"
#include "pkg/database/watched_threads.h"
#include "pkg/logger/logger.h"
#include "pkg/osx/files.h"
#include "pkg/osx/os.h"
#include "pkg/text/text.h"

namespace tarvik::service {

namespace {

// CheckUpdate compares the manifest's version with this one, and requests carry it in their user
// agent.
constexpr const char* kVersion = "1.0.9";

#ifndef TARVIK_UPDATE_PUBLIC_KEY
// Applies only when the build has not defined the key itself.
#define TARVIK_UPDATE_PUBLIC_KEY ""
#endif
constexpr const char* kReleaseKey = TARVIK_UPDATE_PUBLIC_KEY;
// Sizes in raw bytes; the hex texts are twice as long, 64 digits for the key and 128 for the
// signature.
constexpr size_t kEd25519KeySize = 32, kEd25519SigSize = 64;

// The update manifest's words for this build: "windows" / "linux", "amd64".
constexpr const char* kOs = osx::kSystemName;
constexpr const char* kArch = osx::kArchitectureName;

std::string Trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t b = 0;
  while (b < s.size() && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  return s.substr(b);
}

// A decimal integer with an optional sign, or 0.
int64_t Part(const std::string& s) {
  // Used on one piece of a version: "10" gives 10, while "3-beta" gives 0 because of its other
  // characters.
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i == s.size()) return 0;
  for (size_t j = i; j < s.size(); ++j)
    if (!std::isdigit(static_cast<unsigned char>(s[j]))) return 0;
  // Digits alone do not rule out overflow: stoll throws when the number exceeds 64 bits, and the
  // piece then counts as 0.
  try {
    return std::stoll(s);
  } catch (...) {
    return 0;
  }
}

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    // On the last piece dot is npos, and npos minus start is still longer than what remains, so
    // substr takes the rest. An empty text gives one empty piece.
    out.push_back(s.substr(start, dot - start));
    if (dot == std::string::npos) return out;
    start = dot + 1;
  }
}

// Finds a key whatever its letter case. The pointer leads into obj, so it is valid only while obj
// lives unchanged; if two keys differ only in case, the first in iteration order wins.
const nlohmann::json* Member(const nlohmann::json& obj, const std::string& key) {
  if (!obj.is_object()) return nullptr;
  for (auto it = obj.begin(); it != obj.end(); ++it)
    if (text::ToLower(it.key()) == text::ToLower(key)) return &*it;
  return nullptr;
}

// A missing key and a value that is no string look the same to the caller: both give an empty
// text.
std::string Text(const nlohmann::json& obj, const std::string& key) {
  auto* v = Member(obj, key);
  return v && v->is_string() ? v->get<std::string>() : "";
}

UpdatePlatform PlatformFrom(const nlohmann::json& j) {
  // The values are assigned by position, so their order must follow the fields of UpdatePlatform.
  return {Text(j, "url"), Text(j, "binary_url"), Text(j, "checksum"), Text(j, "installer_url"), Text(j, "signature")};
}

// The bytes of an even-length hex text of exactly `size` bytes, or empty.
std::string FromHex(std::string h, size_t size) {
  // Lower-casing comes first because nib knows only the letters a to f: "7f" gives 7 * 16 + 15 =
  // 127.
  h = text::ToLower(Trim(h));
  if (h.size() != 2 * size) return "";
  std::string out;
  for (size_t i = 0; i < h.size(); i += 2) {
    auto nib = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'a' + 10; };
    if (!std::isxdigit(static_cast<unsigned char>(h[i])) || !std::isxdigit(static_cast<unsigned char>(h[i + 1])))
      return "";
    out += static_cast<char>(nib(h[i]) * 16 + nib(h[i + 1]));
  }
  return out;
}

bool Ed25519Verify(const std::string& key, const std::string& sig, const std::string& msg) {
  EVP_PKEY* pk = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                             reinterpret_cast<const unsigned char*>(key.data()), key.size());
  if (!pk) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 does its own hashing, so no digest is named and the message goes in with one call.
  // OpenSSL may return negative values for errors, hence the comparison with 1.
  bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pk) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                             reinterpret_cast<const unsigned char*>(msg.data()), msg.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pk);
  return ok;
}

struct Fetch {
  // The HTTP status of the final reply, or 0 when none arrived.
  long status = 0;
  curl_off_t announced = -1;
};

// A GET over verified HTTPS only: peer and host checked, redirects only to HTTPS.
// `sink` gets the body in pieces with the length the final reply announced (-1
// when it announced none) and returns false to stop.
using Sink = std::function<bool(const char*, size_t, curl_off_t announced)>;
// Carries the state of one transfer through libcurl's C callback, which can pass only a plain
// pointer. It must outlive curl_easy_perform.
struct CurlCall {
  Sink sink;
  CURL* h = nullptr;
  // Tells a stop asked for by the sink from a real transfer error, since curl reports both as
  // failures.
  bool stopped = false;
  bool head_read = false;
  curl_off_t announced = -1;
  static size_t Write(char* p, size_t size, size_t n, void* self) {
    auto* c = static_cast<CurlCall*>(self);
    if (!c->head_read) {  // the final reply's headers are in by its first body bytes
      c->head_read = true;
      if (curl_easy_getinfo(c->h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &c->announced) != CURLE_OK) c->announced = -1;
    }
    if (!c->sink(p, size * n, c->announced)) {
      c->stopped = true;
      // Taking fewer bytes than offered makes curl end the transfer with CURLE_WRITE_ERROR, which
      // HttpsGet then recognises.
      return 0;
    }
    return size * n;
  }
};

// Fails only when the transfer itself fails. A reply with status 404 counts as success, and so
// does a transfer the sink stopped, so callers must check the status and their own stop flags.
Result<Fetch> HttpsGet(const std::string& url, const std::string& ca_file, long timeout_s, const Sink& sink,
                       std::string* transport_error) {
  // The static initialiser runs once even when several threads arrive together; curl's global
  // setup should not be run concurrently.
  static const bool init = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == 0; }();
  (void)init;
  CURL* h = curl_easy_init();
  if (!h) return Fail("curl tidak dapat dibuat");
  CurlCall call{sink, h};
  char err[CURL_ERROR_SIZE] = {0};
  std::string ua = std::string("TARVIK-Desktop/") + kVersion + " (" + kOs + "-" + kArch + ")";
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects have a protocol list of their own; the option above binds only the first address.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // A configured file replaces curl's default set of certificate authorities; otherwise the
  // default stays.
  if (!ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
  // Limits the whole transfer, body included, not just the connection.
  curl_easy_setopt(h, CURLOPT_TIMEOUT, timeout_s);
  // Keeps curl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, ua.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, err);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlCall::Write);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &call);
  CURLcode rc = curl_easy_perform(h);
  Fetch f;
  // Both values must be read before the cleanup below, which frees the handle.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &f.status);
  curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &f.announced);
  curl_easy_cleanup(h);
  if (rc != CURLE_OK && !(call.stopped && rc == CURLE_WRITE_ERROR)) {
    *transport_error = err[0] ? err : curl_easy_strerror(rc);
    return Fail(*transport_error);
  }
  if (call.stopped) *transport_error = "dihentikan";
  return f;
}

// The host of an https:// address, lower-cased; empty when the address is not
// HTTPS or has no host.
std::string HttpsHost(const std::string& url) {
  // The address is parsed by curl itself, so the host compared with the allowed list is read the
  // same way as the one HttpsGet connects to. The port is not part of the result.
  CURLU* u = curl_url();
  std::string host;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* h = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && text::ToLower(scheme) == "https" &&
        curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK)
      host = text::ToLower(h);
    // Either pointer may still be null here, which curl_free accepts.
    curl_free(scheme);
    curl_free(h);
  }
  curl_url_cleanup(u);
  return host;
}

// "sha256:<hex>" or 64 hex digits; lower-cased hex, or empty when not that form.
std::string Sha256Hex(std::string checksum) {
  checksum = text::ToLower(Trim(checksum));
  // The text is already in lower case, so "SHA256:" is recognised too; the prefix is seven
  // characters long.
  if (checksum.starts_with("sha256:")) checksum = checksum.substr(7);
  if (checksum.size() != 64) return "";
  for (char c : checksum)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return "";
  return checksum;
}

// Ends the digest and gives it in lower-case hex.
std::string FinishSha256Hex(EVP_MD_CTX* md) {
  // Takes over the context and frees it, so md must not be used afterwards. The byte 0xAF becomes
  // "af", the same form Sha256Hex gives, which makes the two directly comparable.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int dlen = 0;
  EVP_DigestFinal_ex(md, digest, &dlen);
  EVP_MD_CTX_free(md);
  static const char* hex = "0123456789abcdef";
  std::string have;
  for (unsigned i = 0; i < dlen; ++i) {
    have += hex[digest[i] >> 4];
    have += hex[digest[i] & 15];
  }
  return have;
}

}  // namespace

UpdaterService::UpdaterService(std::shared_ptr<config::Manager> cfg, std::string exe_path, std::string public_key_hex)
    : cfg_(std::move(cfg)), exe_path_(std::move(exe_path)), public_key_(FromHex(public_key_hex, kEd25519KeySize)) {}

// May block for as long as a running download takes.
UpdaterService::~UpdaterService() {
  // The job holds `this`: wait for it to end.
  while (running_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

std::string UpdaterService::GetCurrentVersion() { return kVersion; }
// For example "windows-amd64", the key looked up first under the manifest's platforms.
std::string UpdaterService::GetPlatformKey() { return std::string(kOs) + "-" + kArch; }
std::string UpdaterService::BuiltInPublicKey() { return kReleaseKey; }

// Builds the exact bytes the signature is made over, so any change to the order, the first line or
// the line ends invalidates existing signatures. Naming the entry, version and hash together means
// a signature for one platform or version does not fit another.
std::string UpdaterService::SigningText(const std::string& entry_key, const std::string& version,
                                        const std::string& sha256_hex) {
  return "tarvik-update-v1\n" + entry_key + "\n" + version + "\n" + sha256_hex + "\n";
}

Status UpdaterService::CanInstall() const {
  // The key is also empty when its hex text had the wrong length or a character that is no hex
  // digit, because FromHex gives no partial result.
  if (public_key_.empty())
    return Fail("program ini dibangun tanpa kunci publik pembaruan, pembaruan tidak dapat dipasang");
  return {};
}

Status UpdaterService::VerifySignature(const CheckUpdateResponse& entry, const std::string& sha256_hex) const {
  if (auto st = CanInstall(); !st) return st;
  std::string sig = FromHex(entry.signature, kEd25519SigSize);
  if (sig.empty())
    return Fail("manifest tidak memuat tanda tangan Ed25519 yang sah untuk platform " + entry.platform_key);
  // The signed name is the manifest entry that was used, not this build's platform: a build for
  // windows-amd64 served by the "windows" entry is checked against "windows".
  if (!Ed25519Verify(public_key_, sig, SigningText(entry.entry_key, entry.latest_version, sha256_hex)))
    return Fail("tanda tangan manifest tidak cocok dengan kunci publik pembaruan");
  return {};
}

// Compares the parts as numbers, so 1.0.10 is newer than 1.0.9, where a text comparison would say
// the opposite. Missing parts count as 0, which makes 1.1 equal to 1.1.0. Gives 1, 0 or -1.
int UpdaterService::CompareVersions(std::string a, std::string b) {
  a = Trim(a);
  b = Trim(b);
  if (a.starts_with("v")) a = a.substr(1);
  if (b.starts_with("v")) b = b.substr(1);
  auto pa = Split(a), pb = Split(b);
  for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    int64_t x = i < pa.size() ? Part(pa[i]) : 0;
    int64_t y = i < pb.size() ? Part(pb[i]) : 0;
    if (x > y) return 1;
    if (x < y) return -1;
  }
  return 0;
}

// Reads the current configuration at each call, so a changed setting counts from the next check
// on.
config::UpdaterConfig UpdaterService::Settings() const { return cfg_->GetConfig()->updater; }

// A path given at construction wins over the one the system reports. The result can be empty, and
// callers must check for that.
std::string UpdaterService::ExePath() const {
  if (!exe_path_.empty()) return exe_path_;
  return osx::ExecutablePath().value_or("");
}

// Only reports what the manifest says; the host, checksum and signature are judged in
// ChoosePackage. The NotFound kind lets a caller tell an installation without updates from a
// failed check.
Result<CheckUpdateResponse> UpdaterService::CheckUpdate() {
  // A build that can install nothing offers nothing: the manifest is not read at all.
  if (auto st = CanInstall(); !st) return Fail(st.error().Message(), ErrorKind::NotFound);
  auto s = Settings();
  // No address is an installation that does not take updates, not a failure.
  if (s.manifest_url.empty()) return Fail(kNoManifest, ErrorKind::NotFound);
  if (HttpsHost(s.manifest_url).empty()) return Fail("alamat manifest pembaruan harus https dan belum diatur");
  std::string body, transport;
  auto f = HttpsGet(
      s.manifest_url, s.ca_file, 7,
      [&](const char* p, size_t n, curl_off_t) {
        // Stops at 1 MiB. HttpsGet does not count that as a failure, but a JSON object cut short
        // is then rejected by the parse below.
        if (body.size() + n > (1u << 20)) return false;  // a manifest is small
        body.append(p, n);
        return true;
      },
      &transport);
  if (!f) return Fail("gagal menghubungi update server: " + f.error().Message());
  if (f->status != 200) return Fail("server mengembalikan status HTTP " + std::to_string(f->status));
  // Exceptions are switched off, so broken JSON gives a discarded value that is no object and ends
  // in the same error.
  auto m = nlohmann::json::parse(body, nullptr, false);
  if (!m.is_object()) return Fail("gagal parsing data manifest versi: dokumen bukan objek JSON");
  CheckUpdateResponse r;
  r.current_version = kVersion;
  r.latest_version = Text(m, "version");
  r.release_date = Text(m, "release_date");
  r.title = Text(m, "title");
  if (auto* c = Member(m, "changelog"); c && c->is_array()) {
    // Created even when the array is empty, so an empty changelog differs from a missing one.
    r.changelog.emplace();
    for (const auto& e : *c)
      if (e.is_string()) r.changelog->push_back(e.get<std::string>());
  }
  if (auto* md = Member(m, "mandatory"); md && md->is_boolean()) r.mandatory = md->get<bool>();
  // Only a strictly newer version counts. A manifest without a version compares as 0 and so offers
  // no update.
  r.has_update = CompareVersions(r.latest_version, kVersion) == 1;
  r.platform_key = GetPlatformKey();
  UpdatePlatform entry;
  if (auto* p = Member(m, "platforms"); p && p->is_object()) {
    // The exact platform comes first, then the operating system alone. The two entries are not
    // merged, and entry_key records which one was used because the signature names it.
    if (auto* e = Member(*p, r.platform_key)) {
      entry = PlatformFrom(*e);
      r.entry_key = r.platform_key;
    } else if (auto* o = Member(*p, kOs)) {
      entry = PlatformFrom(*o);
      r.entry_key = kOs;
    }
  }
  r.download_url = entry.url;
  r.binary_url = entry.binary_url;
  r.checksum = entry.checksum;
  r.signature = entry.signature;
  return r;
}

DownloadProgress UpdaterService::GetProgress() const {
  std::lock_guard lock(mu_);
  return progress_;
}

void UpdaterService::SetProgress(std::string status, int64_t progress, std::string message, std::string error) {
  // The record is replaced as a whole under the lock, so GetProgress cannot see the status of one
  // step with the message of another.
  std::lock_guard lock(mu_);
  progress_ =
      DownloadProgress{std::move(status), std::clamp<int64_t>(progress, 0, 100), std::move(message), std::move(error)};
}

bool UpdaterService::StartDownload() {
  bool expected = false;
  // Of several callers at once only one turns the flag from false to true; the others get false
  // and start nothing.
  if (!running_.compare_exchange_strong(expected, true)) return false;
  // Set before the answer, so a poll right after it never sees the last run's end.
  SetProgress("downloading", 5, "Memeriksa paket pembaruan...");
  database::DetachedThread([this] {
    // No job and no statement: the download reports its end through its own progress, which the
    // failure sets before it returns.
    (void)DownloadAndApply();
    // The last use of this object on the thread: the destructor waits for this flag, so nothing
    // may touch members after it.
    running_ = false;
  });
  return true;
}

// The release chosen for install: where it is fetched from and the SHA-256
// (lower-case hex) the download must have.
struct UpdaterService::Package {
  CheckUpdateResponse check;
  // The manifest's binary address when it has one, otherwise its general download address.
  std::string url;
  std::string sha256;
  std::string exe;
  // The settings the host was checked against, kept so the download uses the same size limit and
  // certificate file even if the configuration changes meanwhile.
  config::UpdaterConfig settings;
};

Status UpdaterService::DownloadAndApply() {
  // Two runs would write the same .download file, so a second one waits here. The running_ flag
  // covers only runs begun by StartDownload.
  std::lock_guard one(apply_mu_);
  SetProgress("downloading", 5, "Memeriksa paket pembaruan...");
  auto chosen = ChoosePackage();
  if (!chosen) return Fail(chosen.error());
  // An empty choice is not an error: no newer version exists, and the run ends as done.
  if (!*chosen) {
    SetProgress("done", 100, "Aplikasi sudah dalam versi terbaru.");
    return {};
  }
  const Package& p = **chosen;
  SetProgress("downloading", 15, "Menghubungi server download...");

  // Written beside the executable so the final rename stays on one file system.
  const std::string dir = osx::PathText(osx::Path(p.exe).parent_path());
  // Tested before the download, so a folder that cannot be written costs no transfer.
  if (!osx::FolderWritable(dir)) {
    const std::string why = "folder program " + dir +
                            " tidak dapat ditulisi oleh server; pindahkan TARVIK ke folder yang dapat ditulisi"
                            " (bukan Program Files) atau perbarui secara manual";
    SetProgress("error", 0, "Folder program tidak dapat ditulisi", why);
    return Fail(why);
  }
  const std::string part = p.exe + ".download";
  if (auto st = DownloadTo(p, part); !st) return st;
  return Install(p, part);
}

// Has three outcomes: a failure, nothing to install, or a package that passed each check. A
// failure sets the progress before it returns, because StartDownload's thread discards the status.
Result<std::optional<UpdaterService::Package>> UpdaterService::ChoosePackage() {
  if (auto st = CanInstall(); !st) {
    SetProgress("error", 0, "Pembaruan tidak dapat dipasang", st.error().Message());
    return Fail(st.error());
  }
  // The manifest is read again here, so the install does not rest on an earlier check.
  auto check = CheckUpdate();
  if (!check) {
    SetProgress("error", 0, "Gagal cek update", check.error().Message());
    return Fail(check.error());
  }
  if (!check->has_update) return std::nullopt;
  std::string url = check->binary_url.empty() ? check->download_url : check->binary_url;
  if (url.empty()) {
    std::string e = "URL download binary tidak tersedia untuk platform " + check->platform_key;
    SetProgress("error", 0, "URL tidak ditemukan", e);
    return Fail(e);
  }
  auto s = Settings();
  std::string host = HttpsHost(url);
  bool allowed = false;
  // The host must equal an entry exactly, so a subdomain needs its own entry and an empty list
  // allows nothing. The test for an empty host keeps a blank entry from matching an address that
  // is not HTTPS.
  for (const auto& h : s.allowed_hosts) allowed = allowed || (!host.empty() && text::ToLower(Trim(h)) == host);
  if (!allowed) {
    std::string e = "alamat unduhan bukan https dari host yang diizinkan: " + url;
    SetProgress("error", 0, "Gagal membuat request", e);
    return Fail(e);
  }
  // The normalised hash is used for both the signature text and the comparison after the download.
  std::string want = Sha256Hex(check->checksum);
  if (want.empty()) {
    std::string e = "manifest tidak memuat checksum SHA-256 yang sah";
    SetProgress("error", 0, "Checksum pembaruan tidak tersedia", e);
    return Fail(e);
  }
  // Checked before anything is fetched; the download must then match the signed hash.
  if (auto st = VerifySignature(*check, want); !st) {
    SetProgress("error", 0, "Tanda tangan pembaruan tidak sah", st.error().Message());
    return Fail(st.error());
  }
  std::string exe = ExePath();
  if (exe.empty()) {
    SetProgress("error", 0, "Gagal memasang binary update", "lokasi executable tidak ditemukan");
    return Fail("gagal menemukan lokasi executable");
  }
  return Package{std::move(*check), std::move(url), std::move(want), std::move(exe), std::move(s)};
}

// Writes and hashes the body in one pass, so the file need not be read again. On success part
// holds the complete file with the expected hash; failures after it was opened go through Abandon,
// which removes it.
Status UpdaterService::DownloadTo(const Package& p, const std::string& part) {
  const auto& s = p.settings;
  std::FILE* out = osx::OpenFile(part, "wb");
  if (!out) {
    SetProgress("error", 0, "Gagal membuat request", "tidak dapat menulis " + part);
    return Fail("tidak dapat menulis " + part);
  }
  // The setting is in units of 1 MiB, and values below 1 are read as 1: 200 gives 209715200 bytes.
  const uint64_t cap = static_cast<uint64_t>(std::max<int64_t>(1, s.max_size_mb.value)) << 20;
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
  uint64_t got = 0;
  int64_t last_pct = 0;
  bool too_big = false, write_failed = false;
  std::string transport;
  auto f = HttpsGet(
      p.url, s.ca_file, 900,
      [&](const char* data, size_t n, curl_off_t total) {
        if (total > 0 && static_cast<uint64_t>(total) > cap) {  // refused before it is fetched
          too_big = true;
          return false;
        }
        got += n;
        // The announced length may be missing, so the bytes that arrive are counted as well. The
        // count is tested before the write, which keeps the file within the limit.
        if (got > cap) {
          too_big = true;
          return false;
        }
        if (std::fwrite(data, 1, n, out) != n) {
          write_failed = true;
          return false;
        }
        EVP_DigestUpdate(md, data, n);
        if (total > 0) {
          int64_t pct = static_cast<int64_t>(got * 100 / static_cast<uint64_t>(total));
          // Progress is published only when the whole percentage changes, not for each piece. The
          // download fills the range from 20 to 90: 50 of 200 bytes is 25 percent and shows as 20
          // + 17 = 37.
          if (pct != last_pct && pct <= 100) {
            last_pct = pct;
            SetProgress("downloading", 20 + static_cast<int64_t>(pct * 0.7),
                        "Mengunduh pembaruan... (" + std::to_string(pct) + "%)");
          }
        }
        return true;
      },
      &transport);
  // Closing writes out what is still buffered, so a failure here means an incomplete file. It also
  // has to come before Abandon, since Windows does not normally remove an open file.
  bool closed = std::fclose(out) == 0;
  const std::string have = FinishSha256Hex(md);
  // The sink's own flags are tested first, because HttpsGet returns success for a transfer the
  // sink stopped.
  if (too_big)
    return Abandon(part, "Gagal unduh",
                   "berkas pembaruan melebihi batas " + std::to_string(s.max_size_mb.value) + " MB");
  if (write_failed || !closed) return Abandon(part, "Gagal unduh", "gagal menulis berkas pembaruan");
  if (!f) return Abandon(part, "Gagal mengunduh berkas", f.error().Message());
  // The body of an error reply has been written to part like any other, so it is removed here.
  if (f->status != 200)
    return Abandon(part, "Gagal unduh", "server download merespon status HTTP " + std::to_string(f->status));

  SetProgress("applying", 92, "Memasang pembaruan ke sistem...");
  if (have != p.sha256)
    return Abandon(part, "Checksum pembaruan tidak cocok", "checksum SHA-256 berkas unduhan tidak cocok");
  return {};
}

Status UpdaterService::Install(const Package& p, const std::string& part) {
  // Done before the swap, so the file is already runnable when it takes the program's name.
  if (!osx::MakeExecutable(part))
    return Abandon(part, "Gagal memasang pembaruan", "berkas unduhan tidak dapat dijadikan program");
  // An empty text means success; otherwise it is the reason, shown in the progress and returned.
  if (std::string why = osx::ReplaceExecutable(p.exe, part); !why.empty()) {
    std::error_code ignored;
    std::filesystem::remove(osx::Path(part), ignored);
    SetProgress("error", 0, "Gagal memasang binary update", why);
    return Fail("gagal apply binary update: " + why);
  }
  SetProgress("done", 100, "Pembaruan berhasil dipasang. Silakan restart aplikasi.");
  logger::Printf("🎉 [Updater] Berhasil memperbarui TARVIK ke versi %s", p.check.latest_version);
  return {};
}

// Removes the partial file, then publishes the short message with the detail and returns the
// detail as the error. The removal uses the error_code form, so a file that is already gone does
// not throw.
Status UpdaterService::Abandon(const std::string& part, const std::string& msg, const std::string& err) {
  std::error_code ignored;
  std::filesystem::remove(osx::Path(part), ignored);
  SetProgress("error", 0, msg, err);
  return Fail(err);
}

// Starts the new process first and ends this one only if that worked, so a failed start leaves the
// server running. Success is returned before the exit, which gives the caller time to answer.
Status UpdaterService::RestartApp() {
  const std::string exe = ExePath();
  if (exe.empty()) return Fail("gagal menemukan lokasi executable: jalur program tidak terbaca saat mulai");
  logger::Printf("🔄 [Updater] Melakukan restart aplikasi: %s", exe);
  // This process holds the port for 500 ms more: the new one retries it.
  if (!osx::StartDetached(exe, osx::PathText(osx::Path(exe).parent_path()), {{"TARVIK_RESTART_BIND_WAIT_MS", "15000"}}))
    return Fail("gagal menjalankan proses baru: " + exe + " tidak dapat dijalankan");
  // Runs no statement: it only ends this process once the reply is out.
  database::DetachedThread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Ends the process without running destructors or exit handlers, so the exit does not wait for
    // other threads.
    std::_Exit(0);
  });
  return {};
}

}  // namespace tarvik::service
