// One call into each Windows library the programs link; prints a line per
// library and exits non-zero at the first that fails. Arguments: MariaDB host,
// port, user, and a folder to write into.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <curl/curl.h>
#include <expat.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mysql.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <re2/re2.h>
#include <xlsxwriter.h>
#include <zip.h>
#include <zlib.h>

namespace {

// Each check in main returns through Fail when it goes wrong, and the 1 from Fail becomes the exit
// code. The workbook ties several checks together: xlsxwriter writes it, libzip reads its sheet
// XML back, and re2, expat and zlib work on that text, so those steps must stay in this order. The
// HTTP check answers itself, with a server on a second thread and a client on this one.
int Fail(const char* what, const std::string& why) {
  std::printf("FAIL %s: %s\n", what, why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return Fail("usage", "probe HOST PORT USER DIR");
  const std::string dir = argv[4];

  MYSQL* m = mysql_init(nullptr);
  if (!mysql_real_connect(m, argv[1], argv[3], "", nullptr, std::atoi(argv[2]), nullptr, 0))
    return Fail("mariadb", mysql_error(m));
  if (mysql_query(m, "SELECT VERSION(), CONVERT('Ñ✓' USING utf8mb4)")) return Fail("mariadb", mysql_error(m));
  MYSQL_RES* r = mysql_store_result(m);
  MYSQL_ROW row = mysql_fetch_row(r);
  std::printf("ok mariadb client %s, server %s\n", mysql_get_client_info(), row[0]);
  mysql_free_result(r);
  mysql_close(m);

  const std::string xlsx = dir + "/probe.xlsx";
  lxw_workbook* wb = workbook_new(xlsx.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Data");
  worksheet_write_string(ws, 0, 0, "nama", nullptr);
  worksheet_write_number(ws, 1, 0, 1234567.25, nullptr);
  // Row 2, column 0 counted from zero is cell A3, the one the re2 step looks up to see how the
  // exponent was printed.
  worksheet_write_number(ws, 2, 0, 1e20, nullptr);
  // Closing is what writes the file, and it frees the workbook too, so zip_open must come after it
  // and wb and ws are dead from here.
  if (lxw_error e = workbook_close(wb); e != LXW_NO_ERROR) return Fail("xlsxwriter", lxw_strerror(e));
  std::printf("ok xlsxwriter %s\n", xlsx.c_str());

  int err = 0;
  zip_t* z = zip_open(xlsx.c_str(), ZIP_RDONLY, &err);
  if (!z) return Fail("libzip", "cannot open the workbook");
  zip_int64_t n = zip_get_num_entries(z, 0);
  zip_file_t* f = zip_fopen(z, "xl/worksheets/sheet1.xml", 0);
  std::string sheet(1 << 16, '\0');
  // An entry that did not open counts as -1, so a missing, unreadable or empty sheet all meet the
  // one test below, after the handles are closed.
  zip_int64_t got = f ? zip_fread(f, sheet.data(), sheet.size()) : -1;
  if (f) zip_fclose(f);
  zip_close(z);
  if (got <= 0) return Fail("libzip", "no sheet in the workbook");
  // Cuts the 65536-byte buffer to the bytes read; the leftover zeros would be a parse error for
  // expat.
  sheet.resize(static_cast<size_t>(got));
  std::printf("ok libzip: %lld entries\n", static_cast<long long>(n));

  std::string number;
  if (!RE2::PartialMatch(sheet, R"(<c r="A3"[^>]*><v>([^<]+)</v>)", &number)) return Fail("re2", "no A3 cell");
  // glibc writes 1E+20 here; msvcrt's printf would give 1E+020.
  if (number != "1E+20") return Fail("xlsxwriter", "A3 written as " + number);
  std::printf("ok re2: A3 is %s\n", number.c_str());

  int elements = 0;
  XML_Parser p = XML_ParserCreate("UTF-8");
  XML_SetUserData(p, &elements);
  XML_SetStartElementHandler(p, [](void* u, const XML_Char*, const XML_Char**) { ++*static_cast<int*>(u); });
  // The final 1 marks the last chunk, so an element left open is an error too.
  if (XML_Parse(p, sheet.data(), static_cast<int>(sheet.size()), 1) != XML_STATUS_OK)
    return Fail("expat", XML_ErrorString(XML_GetErrorCode(p)));
  XML_ParserFree(p);
  std::printf("ok expat %s: %d elements\n", XML_ExpatVersion(), elements);

  // The worst-case size; zlen goes into compress as the room available and comes out as the length
  // used.
  uLongf zlen = compressBound(sheet.size());
  std::string packed(zlen, '\0');
  if (compress(reinterpret_cast<Bytef*>(packed.data()), &zlen, reinterpret_cast<const Bytef*>(sheet.data()),
               sheet.size()) != Z_OK)
    return Fail("zlib", "compress");
  std::printf("ok zlib %s\n", zlibVersion());

  unsigned char rnd[32];
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdlen = 0;
  if (RAND_bytes(rnd, sizeof rnd) != 1 || EVP_Digest("abc", 3, md, &mdlen, EVP_sha256(), nullptr) != 1 ||
      md[0] != 0xba || md[31] != 0xad)
    return Fail("openssl", "random bytes or SHA-256");
  // A raw Ed25519 public key is 32 bytes, the size of rnd.
  EVP_PKEY* k = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, rnd, sizeof rnd);
  if (!k) return Fail("openssl", "no Ed25519");
  EVP_PKEY_free(k);
  std::printf("ok openssl %s\n", OpenSSL_version(OPENSSL_VERSION));

  curl_version_info_data* cv = curl_version_info(CURLVERSION_NOW);
  // The null test comes first because a std::string cannot be built from a null pointer.
  if (!cv->ssl_version || std::string(cv->ssl_version).find("Schannel") == std::string::npos)
    return Fail("curl", "not built with Schannel");
  std::printf("ok curl %s (%s)\n", cv->version, cv->ssl_version);

  httplib::Server svr;
  svr.Get("/ping", [](const httplib::Request&, httplib::Response& res) { res.set_content("pong", "text/plain"); });
  // Binding before the thread starts gives the client its port number.
  int port = svr.bind_to_any_port("127.0.0.1");
  std::thread t([&] { svr.listen_after_bind(); });
  while (!svr.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  httplib::Client cli("127.0.0.1", port);
  auto res = cli.Get("/ping");
  svr.stop();
  // Joined before the answer is tested, since returning with a joinable thread would terminate the
  // program.
  t.join();
  if (!res || res->body != "pong") return Fail("cpp-httplib", "no answer over the loopback");
  std::printf("ok cpp-httplib on port %d\n", port);

  auto j = nlohmann::json::parse(R"({"nama":"Ñoño"})");
  std::printf("ok nlohmann-json %s\n", j["nama"].get<std::string>().c_str());
  std::printf("ok googletest %s\n", ::testing::UnitTest::GetInstance() ? "linked" : "missing");
  return 0;
}
