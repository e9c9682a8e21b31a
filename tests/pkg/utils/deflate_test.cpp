// Block-parallel raw deflate: one valid stream whatever the size and the number
// of threads, the same bytes for any number of threads, and about one stream's size.
#include "pkg/utils/deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace tarvik::utils {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Inflate(const std::string& raw) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  std::string out;
  char buf[1 << 16];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = static_cast<uInt>(raw.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u);  // nothing after the end of the stream
  inflateEnd(&z);
  return out;
}

// Report-like lines: repeated shapes with varying numbers.
std::string Lines(size_t bytes) {
  std::mt19937 rng(7);
  std::string s;
  while (s.size() < bytes)
    s += "D01|" + std::to_string(rng() % 30) + "|N" + std::to_string(rng() % 150000) + "|20240131|" +
         std::to_string(rng()) + "." + std::to_string(rng() % 100) + "|\r\n";
  s.resize(bytes);
  return s;
}

TEST(Deflate, BlocksJoinIntoOneStream) {
  fs::path dir = fs::temp_directory_path() / ("deflate_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (size_t size : {size_t{0}, size_t{10}, size_t{512 * 1024}, size_t{3 * 512 * 1024}, size_t{5'500'000}}) {
    std::string text = Lines(size);
    std::ofstream(dir / "in", std::ios::binary) << text;
    std::string one;
    for (int threads : {1, 4}) {
      auto r = DeflateFile((dir / "in").string(), (dir / "out").string(), 6, threads);
      ASSERT_TRUE(r) << r.error().Message();
      std::string raw = ReadAll(dir / "out");
      EXPECT_EQ(r->size, size);
      EXPECT_EQ(r->comp_size, raw.size());
      EXPECT_EQ(r->crc, crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
      EXPECT_EQ(Inflate(raw), text) << size << " bytes, " << threads << " threads";
      if (threads == 1)
        one = raw;
      else
        EXPECT_EQ(raw, one) << size;
    }
    if (size > 1000000) {
      // Against one stream of the whole text at the same level.
      uLongf bound = compressBound(static_cast<uLong>(size));
      std::string whole(bound, '\0');
      ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(whole.data()), &bound, reinterpret_cast<const Bytef*>(text.data()),
                          static_cast<uLong>(size), 6),
                Z_OK);
      EXPECT_LT(static_cast<double>(one.size()), static_cast<double>(bound) * 1.01);
    }
  }
  EXPECT_FALSE(DeflateFile((dir / "missing").string(), (dir / "out").string(), 6, 2));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tarvik::utils
