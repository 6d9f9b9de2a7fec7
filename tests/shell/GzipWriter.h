#pragma once

// Compresses into the gzip format piece by piece, as a web server does that
// sends its answers with "Content-Encoding: gzip". Test servers only.

#include <QByteArray>
#include <QByteArrayView>

#include <zlib.h>

namespace kortest {

class TGzipWriter
{
public:
    TGzipWriter()
    {
        // 15 + 16: the largest window, in a gzip wrapper rather than zlib's.
        m_ok = ::deflateInit2(&m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~TGzipWriter()
    {
        if (m_ok)
            ::deflateEnd(&m_stream);
    }
    TGzipWriter(const TGzipWriter &) = delete;
    TGzipWriter &operator=(const TGzipWriter &) = delete;

    bool IsOk() const { return m_ok; }

    // What the compressor gives out for data; with finish the stream ends
    // there and all that is left comes out. Often empty before the end.
    QByteArray Add(QByteArrayView data, bool finish = false)
    {
        QByteArray out;
        if (!m_ok)
            return out;
        m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
        m_stream.avail_in = uInt(data.size());
        char buffer[64 * 1024];
        do {
            m_stream.next_out = reinterpret_cast<Bytef *>(buffer);
            m_stream.avail_out = sizeof buffer;
            if (::deflate(&m_stream, finish ? Z_FINISH : Z_NO_FLUSH) == Z_STREAM_ERROR) {
                m_ok = false;
                ::deflateEnd(&m_stream);
                return {};
            }
            out.append(buffer, qsizetype(sizeof buffer - m_stream.avail_out));
        } while (m_stream.avail_out == 0);
        return out;
    }

private:
    z_stream m_stream{};
    bool m_ok = false;
};

// The whole of data in the gzip format.
inline QByteArray Gzip(QByteArrayView data)
{
    TGzipWriter writer;
    return writer.Add(data, true);
}

} // namespace kortest
