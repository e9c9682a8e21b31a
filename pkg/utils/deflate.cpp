#include "pkg/utils/deflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "pkg/errors/format.h"
#include "pkg/osx/files.h"

namespace tarvik::utils {

namespace {

constexpr size_t kBlock = 512 * 1024;
constexpr size_t kWindow = 32 * 1024;

struct Block {
  std::vector<unsigned char> in, out;
  size_t dict = 0;  // leading bytes of `in` that only prime the window
  bool last = false;
  uint32_t crc = 0;
  bool ok = true;
};

// One block as a piece of a raw deflate stream: ended on a byte boundary by a
// sync flush, so the pieces join into one stream; the last one ends it.
void Compress(Block& b, int level) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    b.ok = false;
    return;
  }
  if (b.dict > 0 && deflateSetDictionary(&z, b.in.data(), static_cast<uInt>(b.dict)) != Z_OK) b.ok = false;
  size_t n = b.in.size() - b.dict;
  b.out.resize(deflateBound(&z, static_cast<uLong>(n)) + 16);
  z.next_in = b.in.data() + b.dict;
  z.avail_in = static_cast<uInt>(n);
  z.next_out = b.out.data();
  z.avail_out = static_cast<uInt>(b.out.size());
  int rc = deflate(&z, b.last ? Z_FINISH : Z_SYNC_FLUSH);
  if (rc != (b.last ? Z_STREAM_END : Z_OK) || z.avail_in != 0 || z.avail_out == 0) b.ok = false;
  b.out.resize(b.out.size() - z.avail_out);
  deflateEnd(&z);
  b.crc = static_cast<uint32_t>(crc32(0L, b.in.data() + b.dict, static_cast<uInt>(n)));
}

}  // namespace

Result<DeflatedFile> DeflateFile(const std::string& src, const std::string& dst, int level, int threads) {
  std::ifstream in(osx::Path(src), std::ios::binary);
  if (!in) return Fail(fmt::Sprintf("open %s: tidak dapat dibuka", src));
  std::ofstream out(osx::Path(dst), std::ios::binary | std::ios::trunc);
  if (!out) return Fail(fmt::Sprintf("open %s: tidak dapat dibuat", dst));
  threads = std::max(1, threads);
  level = std::clamp(level, 1, 9);

  DeflatedFile r;
  r.crc = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
  std::vector<unsigned char> window;  // the input's last 32 KiB so far
  std::vector<Block> batch(static_cast<size_t>(threads) * 2);
  bool done = false;
  while (!done) {
    // Read a batch of blocks, each behind the window of the one before.
    size_t used = 0;
    for (auto& b : batch) {
      b.in.assign(window.begin(), window.end());
      b.dict = window.size();
      b.in.resize(b.dict + kBlock);
      in.read(reinterpret_cast<char*>(b.in.data() + b.dict), static_cast<std::streamsize>(kBlock));
      size_t got = static_cast<size_t>(in.gcount());
      if (in.bad()) return Fail(fmt::Sprintf("read %s gagal", src));
      b.in.resize(b.dict + got);
      // End of file: seen when a read comes up short or the next byte is missing.
      b.last = got < kBlock || in.peek() == std::char_traits<char>::eof();
      b.ok = true;
      ++used;
      size_t keep = std::min(kWindow, b.in.size());
      window.assign(b.in.end() - static_cast<std::ptrdiff_t>(keep), b.in.end());
      if (b.last) {
        done = true;
        break;
      }
    }
    std::vector<std::thread> pool;
    size_t workers = std::min(used, static_cast<size_t>(threads));
    for (size_t w = 0; w < workers; ++w)
      pool.emplace_back([&, w] {
        for (size_t i = w; i < used; i += workers) Compress(batch[i], level);
      });
    for (auto& t : pool) t.join();
    for (size_t i = 0; i < used; ++i) {
      Block& b = batch[i];
      if (!b.ok) return Fail(fmt::Sprintf("deflate %s gagal", src));
      out.write(reinterpret_cast<const char*>(b.out.data()), static_cast<std::streamsize>(b.out.size()));
      uint64_t n = b.in.size() - b.dict;
      r.crc = static_cast<uint32_t>(crc32_combine(r.crc, b.crc, static_cast<z_off_t>(n)));
      r.size += n;
      r.comp_size += b.out.size();
    }
  }
  out.flush();
  if (!out) return Fail(fmt::Sprintf("write %s gagal", dst));
  return r;
}

}  // namespace tarvik::utils
