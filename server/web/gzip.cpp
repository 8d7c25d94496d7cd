// gzip.cpp: GzipBody over zlib's deflate with a gzip wrapper.
#include "web/gzip.h"

#include <zlib.h>

namespace scored {

namespace {

constexpr int kGzipWindowBits = 15 + 16;  // the largest window, gzip's header and trailer
constexpr int kMemoryLevel = 8;           // zlib's default

}  // namespace

std::string GzipBody(std::string_view body) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    std::string out(deflateBound(&stream, body.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    stream.avail_in = static_cast<uInt>(body.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    out.resize(done ? stream.total_out : 0);
    deflateEnd(&stream);
    return out;
}

}  // namespace scored
