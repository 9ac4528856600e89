/*
 * Wraps a zlib raw-inflate stream (negative window bits, so no zlib or gzip header) that takes
 * compressed data in pieces and appends the inflated bytes to out. Stream ties inflateInit2 and
 * inflateEnd to one object's lifetime.
 */
#include "platform/archive/inflater.h"

#include <zlib.h>

namespace ds::archive {

struct Inflater::Stream {
    z_stream z{};
    bool ok = false;
    Stream() { ok = inflateInit2(&z, -MAX_WBITS) == Z_OK; }
    ~Stream() {
        if (ok)
            inflateEnd(&z);
    }
};

Inflater::Inflater() : m_stream(std::make_unique<Stream>()) {}
Inflater::~Inflater() = default;

// Returns false when init failed, when data follows the stream end, or when zlib reports an error.
// Empty input is accepted even after the end. Output goes through a 64 KiB stack chunk until the
// input is used up with room to spare, or zlib asks for more.
bool Inflater::feed(const char* data, qsizetype size, QByteArray& out) {
    if (!m_stream->ok)
        return false;
    if (size == 0)
        return true;
    if (m_finished)
        return false;
    z_stream& z = m_stream->z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = uInt(size);
    char chunk[64 * 1024];
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            return false;
        out.append(chunk, qsizetype(sizeof chunk - z.avail_out));
        if (rc == Z_STREAM_END) {
            m_finished = true;
            // Bytes left over after the end of the stream count as failure.
            return z.avail_in == 0;
        }
        if (rc == Z_BUF_ERROR || (z.avail_in == 0 && z.avail_out != 0))
            return true; // needs more input
    }
}

} // namespace ds::archive
