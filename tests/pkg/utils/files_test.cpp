/*
 * Checks the file helpers on real files: where uploads are stored, how a folder is packed into a
 * ZIP, how work folders are named and how a file is copied. The fixture gives a test its own
 * temporary folder and puts the working folder back afterwards. ZIP results are read back through
 * libzip, through the unzip program where there is one, and in one test straight from the header
 * bytes, so the writer is not judged by its own code.
 */
#include "pkg/utils/files.h"

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <zip.h>

namespace fs = std::filesystem;

namespace tarvik::utils {
namespace {

// Missing parent folders are created, so callers can name nested paths at once. The temporary
// stream closes at the end of its statement, so the content is on disk before the helper under
// test looks for it.
void Write(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep parallel runs out of each other's folders; the
    // removal below clears what an earlier process with the same id may have left.
    dir_ = fs::temp_directory_path() / ("tarvik_files_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    old_cwd_ = fs::current_path();
  }
  void TearDown() override {
    // The working folder must move out of dir_ before dir_ is deleted, or the process would be
    // left standing in a folder that no longer exists.
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }
  fs::path dir_, old_cwd_;
};

TEST_F(FilesTest, UploadFoldersFollowTheWorkingFolder) {
  fs::current_path(dir_);
  // Without storage the base is in the home folder (or the user data path).
  EXPECT_FALSE(GetUploadBaseDir().starts_with(dir_.string()));
  Write(dir_ / "storage", "a file does not count");
  EXPECT_FALSE(GetUploadBaseDir().starts_with(dir_.string()));
  // The plain file has to go before a folder can take the same name.
  fs::remove(dir_ / "storage");
  fs::create_directory(dir_ / "storage");
  std::string pdf = GetPdfUploadDir();
  // The returned path is absolute, so it stays valid if the working folder changes later. Nothing
  // here creates uploads/pdf, so the call itself must have done it.
  EXPECT_EQ(fs::path(pdf), fs::absolute(dir_ / "storage" / "uploads" / "pdf"));
  EXPECT_TRUE(fs::is_directory(pdf));
  EXPECT_TRUE(fs::is_directory(GetUnstructuredUploadDir()));
}

TEST_F(FilesTest, ZipFolderWritesDeflatedEntriesWithForwardSlashes) {
  Write(dir_ / "src" / "a.txt", std::string(1000, 'a'));
  // An empty folder gets no entry of its own, which is why the archive below counts two entries
  // and not three.
  fs::create_directories(dir_ / "src" / "e");
  Write(dir_ / "src" / "sub" / "b.txt", "bee");
  std::string zip = (dir_ / "out.zip").string();
  Write(zip, "an older file of that name");
  ASSERT_TRUE(ZipFolder((dir_ / "src").string(), zip).has_value());

  int err = 0;
  zip_t* za = zip_open(zip.c_str(), ZIP_RDONLY, &err);
  ASSERT_NE(za, nullptr);
  ASSERT_EQ(zip_get_num_entries(za, 0), 2);
  // Entries are compared by index, so their order counts as well: a.txt comes before sub/b.txt.
  std::vector<std::pair<std::string, std::string>> want = {{"a.txt", std::string(1000, 'a')}, {"sub/b.txt", "bee"}};
  for (zip_uint64_t i = 0; i < 2; ++i) {
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(za, i, 0, &st), 0);
    EXPECT_EQ(st.name, want[i].first);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    std::string content(st.size, '\0');
    zip_file_t* f = zip_fopen_index(za, i, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(zip_fread(f, content.data(), st.size), static_cast<zip_int64_t>(st.size));
    zip_fclose(f);
    EXPECT_EQ(content, want[i].second);
  }
  // Discarding closes the archive without writing anything back.
  zip_discard(za);
  // The second opinion is asked for only where unzip is installed; elsewhere the libzip checks
  // stand alone.
  if (std::system("unzip -v > /dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("unzip -tq " + zip + " > /dev/null").c_str()), 0);
  }
}

TEST_F(FilesTest, ZipFolderHoldsLargeFilesWhole) {
  // Past the size deflated on several threads, and not a whole number of blocks.
  std::string big;
  // Stepping by 7919 modulo 100003 scatters the numbers, so neighbouring lines differ: i = 1 gives
  // 7919, i = 13 gives 102947 - 100003 = 2944. The product stays below the int limit for the
  // roughly 166000 lines needed.
  for (int i = 0; big.size() < 3'300'000; ++i) big += "D01|" + std::to_string(i * 7919 % 100003) + "|1500.25|\r\n";
  Write(dir_ / "src" / "big.txt", big);
  Write(dir_ / "src" / "small.txt", "kecil");
  std::string zip = (dir_ / "out.zip").string();
  ASSERT_TRUE(ZipFolder((dir_ / "src").string(), zip).has_value());
  int err = 0;
  // ZIP_CHECKCONS makes libzip apply stricter consistency checks while opening, so headers that
  // disagree with each other fail here.
  zip_t* za = zip_open(zip.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  ASSERT_NE(za, nullptr) << err;
  ASSERT_EQ(zip_get_num_entries(za, 0), 2);
  zip_stat_t st;
  ASSERT_EQ(zip_stat(za, "big.txt", 0, &st), 0);
  EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
  EXPECT_EQ(st.size, big.size());
  EXPECT_LT(st.comp_size, big.size() / 3);
  std::string content(st.size, '\0');
  zip_file_t* f = zip_fopen(za, "big.txt", 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(zip_fread(f, content.data(), st.size), static_cast<zip_int64_t>(st.size));
  zip_fclose(f);
  // A plain truth check keeps a mismatch from printing megabytes of text.
  EXPECT_TRUE(content == big);
  zip_discard(za);
  if (std::system("unzip -v > /dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("unzip -tq " + zip + " > /dev/null").c_str()), 0);
  }
}

TEST_F(FilesTest, ZipEntriesCarryTheWriteTimeInJakarta) {
  Write(dir_ / "src" / "a.txt", "x");
  // 2026-12-14 20:00:10 UTC is 03:00:10 on the 15th in Jakarta.
  auto at =
      std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + std::chrono::hours{20} + std::chrono::seconds{10};
  fs::last_write_time(dir_ / "src" / "a.txt", std::chrono::file_clock::from_sys(at));
  std::string zip = (dir_ / "out.zip").string();
  ASSERT_TRUE(ZipFolder((dir_ / "src").string(), zip).has_value());
  std::ifstream in(zip, std::ios::binary);
  unsigned char head[14] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);  // the first local header
  // In a local header the time sits at byte 10 and the date at byte 12, both little-endian. The
  // date packs years since 1980, month and day into 7, 4 and 5 bits, so 2026 is held as 46. The
  // time packs hour, minute and second into 5, 6 and 5 bits, the seconds in steps of two, so 10 is
  // held as 5.
  unsigned time = head[10] | (head[11] << 8), date = head[12] | (head[13] << 8);
  EXPECT_EQ(date >> 9, 2026u - 1980u);
  EXPECT_EQ((date >> 5) & 15u, 12u);
  EXPECT_EQ(date & 31u, 15u);
  EXPECT_EQ(time >> 11, 3u);
  EXPECT_EQ((time >> 5) & 63u, 0u);
  EXPECT_EQ((time & 31u) * 2, 10u);
}

TEST_F(FilesTest, ZipFolderOfMissingFolderFailsAndLeavesEmptyArchive) {
  std::string zip = (dir_ / "out.zip").string();
  auto st = ZipFolder((dir_ / "nope").string(), zip);
  ASSERT_FALSE(st.has_value());
  EXPECT_NE(st.error().Message().find("nope"), std::string::npos);
  int err = 0;
  zip_t* za = zip_open(zip.c_str(), ZIP_RDONLY, &err);
  // The failed call still leaves an archive that opens, with no entries, so callers must go by the
  // returned status and not by whether the file exists.
  ASSERT_NE(za, nullptr);
  EXPECT_EQ(zip_get_num_entries(za, 0), 0);
  zip_discard(za);

  // Here the source is fine and the target's folder is missing, so the error comes from creating
  // the archive.
  auto bad = ZipFolder(dir_.string(), (dir_ / "no" / "such" / "x.zip").string());
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().Message().starts_with("gagal membuat file zip: ")) << bad.error().Message();
}

TEST_F(FilesTest, WorkFoldersAreNeverShared) {
  auto a = NewWorkFolder("tarvik_job_");
  auto b = NewWorkFolder("tarvik_job_");
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(fs::is_directory(*a) && fs::is_empty(*a));
  // TearDown clears only dir_, so the test removes these two folders itself.
  fs::remove_all(*a);
  fs::remove_all(*b);
}

TEST_F(FilesTest, CopyFileReplacesDestination) {
  // The length is given because building from the bare literal would stop at the zero byte and
  // keep only %PDF. The longer old destination shows that no tail of it survives the copy.
  Write(dir_ / "a.pdf", std::string("%PDF\0bin", 8));
  Write(dir_ / "b.pdf", "old and longer content");
  ASSERT_TRUE(CopyFile((dir_ / "a.pdf").string(), (dir_ / "b.pdf").string()).has_value());
  EXPECT_EQ(Read(dir_ / "b.pdf"), std::string("%PDF\0bin", 8));
  EXPECT_FALSE(CopyFile((dir_ / "missing").string(), (dir_ / "c").string()).has_value());
}

}  // namespace
}  // namespace tarvik::utils
