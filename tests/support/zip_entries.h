// The entries of a ZIP the tests received (a download's body or a written
// file). Header only: link the test with PkgConfig::LIBZIP.
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tarvik::testsupport {

// Name and content of each entry, in archive order. Bytes that are not a ZIP
// fail the current test and give no entries.
inline std::vector<std::pair<std::string, std::string>> ZipEntries(const std::string& bytes) {
  std::vector<std::pair<std::string, std::string>> out;
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  zip_t* z = src ? zip_open_from_source(src, ZIP_RDONLY, &err) : nullptr;
  if (!z) {
    ADD_FAILURE() << "not a zip: " << zip_error_strerror(&err);
    if (src) zip_source_free(src);
    zip_error_fini(&err);
    return out;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, i, 0, &st);
    zip_file_t* f = zip_fopen_index(z, i, 0);
    std::string data(st.size, '\0');
    zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    out.emplace_back(st.name, std::move(data));
  }
  zip_close(z);
  zip_error_fini(&err);
  return out;
}

// The entries by name.
inline std::map<std::string, std::string> ZipFiles(const std::string& bytes) {
  std::map<std::string, std::string> out;
  for (auto& [name, data] : ZipEntries(bytes)) out[name] = std::move(data);
  return out;
}

// The entries by name of a ZIP file.
inline std::map<std::string, std::string> ZipFileEntries(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  return ZipFiles(std::string(std::istreambuf_iterator<char>(in), {}));
}

}  // namespace tarvik::testsupport
