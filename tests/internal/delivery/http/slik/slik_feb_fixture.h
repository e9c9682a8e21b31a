// The SLIK HTTP fixture with the demo bank's February 2024 report (202402_0) and
// helpers for its downloads and uploads.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/internal/delivery/http/slik/slik_fixture.h"
#include "tests/support/zip_entries.h"
#include "tools/demobank/slik_exchange.h"

namespace tarvik::testsupport {

namespace fs = std::filesystem;
using nlohmann::json;

// Layers the February report on the base fixture's demo bank and gives tests the three sides of a
// round trip: download a report as files, split those files into lines and fields, and upload
// content back. Downloads and uploads go through the HTTP server, while the table dump reads the
// same database directly, so a test can compare what a request answered with what it left in the
// tables.
class SlikFeb : public SlikHttp {
 protected:
  void SetUp() override {
    SlikHttp::SetUp();
    // A skip or fatal failure in the base set-up only returns from that function, so without this
    // check the lines below would use databases or a server that were never made.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(demobank::CreateSlikExchangeReport(*dbs->main, dbs->main_name));
    admin = TestServer::Auth(server->AdminToken());
  }

  static Part Field(const std::string& name, const std::string& value) { return Part{name, value, "", ""}; }

  std::map<std::string, std::string> Export(
      const std::string& body = R"({"periode":"202402","prefixTable":"202402_0"})") {
    auto r = Output("/generate-txt-folder", body);
    EXPECT_EQ(r.status, 200) << r.body;
    std::map<std::string, std::string> files;
    for (auto& [name, data] : ZipEntries(r.body)) files[name] = data;
    return files;
  }

  // Each line must end in CR LF: "a\r\nb\r\n" gives a and b, while an unended last line is
  // reported as a failure and left out.
  static std::vector<std::string> Lines(const std::string& file) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < file.size()) {
      size_t end = file.find("\r\n", pos);
      if (end == std::string::npos) {
        ADD_FAILURE() << "line without CR LF: " << file.substr(pos);
        break;
      }
      out.push_back(file.substr(pos, end - pos));
      pos = end + 2;
    }
    return out;
  }

  static std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    for (std::string f; std::getline(in, f, '|');) out.push_back(f);
    // getline yields nothing after a final separator, so "D|" would lose its empty last field;
    // with this it gives "D" and "".
    if (!line.empty() && line.back() == '|') out.push_back("");
    return out;
  }

  Reply Upload(const std::string& path, const std::string& name, const std::string& content,
               const std::vector<Part>& extra = {}, const http::Headers* as = nullptr) {
    std::vector<Part> parts = {{"file", content, name, "text/plain"}};
    parts.insert(parts.end(), extra.begin(), extra.end());
    return server->PostMultipart("/api/slik" + path, parts, as ? *as : auth);
  }

  // Every row of a report table as JSON text, in id order.
  std::string Dump(const std::string& table) {
    auto rows = dbs->main->Query("SELECT * FROM " + Table("202402_0", table) + " ORDER BY id");
    if (!rows) return rows.error().Message();
    json out = json::array();
    for (const auto& r : *rows) {
      json o;
      // NULL stays a JSON null, so a dump tells it apart from an empty text.
      for (size_t i = 0; i < r.size(); ++i) o[r.ColumnNames()[i]] = r[i].IsNull() ? json(nullptr) : json(r[i].Text());
      out.push_back(o);
    }
    return out.dump();
  }

  http::Headers admin;
};

}  // namespace tarvik::testsupport
