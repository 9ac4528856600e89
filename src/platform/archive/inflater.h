#pragma once
// Raw deflate decompression for entries whose data libzip hands over still compressed.

#include <QByteArray>
#include <memory>

namespace ds::archive {

class Inflater {
public:
    Inflater();
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Feeds compressed bytes; decompressed output is appended to out. False on damaged data
    // or data after the end of the stream.
    bool feed(const char* data, qsizetype size, QByteArray& out);
    // Whether the stream ended properly.
    bool finished() const { return m_finished; }

private:
    struct Stream;
    std::unique_ptr<Stream> m_stream;
    bool m_finished = false;
};

} // namespace ds::archive
