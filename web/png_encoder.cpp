#include "web/png_encoder.h"

#include <QtEndian>

#include <array>
#include <cstdint>

namespace andon {

namespace {
// CRC-32 as PNG's chunks carry it (ISO 3309, reflected 0xEDB88320).
uint32_t crc32(const char* data, qsizetype size, uint32_t crc = 0)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1u ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (qsizetype i = 0; i < size; ++i)
        crc = table[(crc ^ static_cast<uint8_t>(data[i])) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

void appendBigEndian(QByteArray& out, uint32_t value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

// Length, type, data, and the CRC over type and data.
void appendChunk(QByteArray& out, const char (&type)[5], const QByteArray& data)
{
    appendBigEndian(out, static_cast<uint32_t>(data.size()));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    appendBigEndian(out, crc32(out.constData() + start, out.size() - start));
}
} // namespace

QByteArray encodePng(const QImage& image)
{
    if (image.isNull())
        return {};
    // Converted here, row by row, rather than by QImage, which hands large
    // pictures to a pool of threads of its own.
    const QImage source = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                              ? image
                              : image.convertToFormat(QImage::Format_RGB32);
    const int width = source.width();
    const int height = source.height();
    const qsizetype rowBytes = 3 * static_cast<qsizetype>(width);

    // Each row: filter type 0 (none), then its pixels.
    QByteArray rows(height * (rowBytes + 1), Qt::Uninitialized);
    auto* at = reinterpret_cast<uchar*>(rows.data());
    for (int y = 0; y < height; ++y) {
        *at++ = 0;
        const auto* pixel = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            *at++ = static_cast<uchar>(qRed(pixel[x]));
            *at++ = static_cast<uchar>(qGreen(pixel[x]));
            *at++ = static_cast<uchar>(qBlue(pixel[x]));
        }
    }
    // qCompress gives the zlib stream IDAT holds, after a four-byte length of its own.
    const QByteArray deflated = qCompress(rows, 1).mid(4);

    QByteArray header;
    appendBigEndian(header, static_cast<uint32_t>(width));
    appendBigEndian(header, static_cast<uint32_t>(height));
    header.append(char(8)); // bits per sample
    header.append(char(2)); // RGB
    header.append(char(0)); // deflate
    header.append(char(0)); // adaptive filtering (each row says its filter)
    header.append(char(0)); // no interlace

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png.reserve(deflated.size() + 64);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", deflated);
    appendChunk(png, "IEND", QByteArray());
    return png;
}

} // namespace andon
