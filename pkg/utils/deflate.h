// Raw deflate of a large file on several threads, for the ZIP entries of the
// text exports: compression took most of an export's time on one core.
#pragma once

#include <cstdint>
#include <string>

#include "pkg/errors/error.h"

namespace tarvik::utils {

struct DeflatedFile {
  uint64_t size = 0;       // bytes read
  uint64_t comp_size = 0;  // bytes written
  uint32_t crc = 0;        // CRC-32 of the bytes read
};

// Writes the raw deflate stream (no zlib or gzip framing) of `src` to `dst` at
// `level` (1 to 9). The file is cut into blocks compressed at once on up to
// `threads` threads, each primed with the 32 KiB before it, so the result is
// within a fraction of a percent of one stream's size; memory stays a few
// blocks per thread whatever the file's size. Fails when a file cannot be read
// or written.
Result<DeflatedFile> DeflateFile(const std::string& src, const std::string& dst, int level, int threads);

}  // namespace tarvik::utils
