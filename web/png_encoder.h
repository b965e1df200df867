#pragma once
// PNG for the web wall's pictures, written for speed: 8-bit RGB, every row
// unfiltered, deflated at zlib's fastest level. Qt's writer lets libpng try
// every row filter, which takes three times as long for pictures of the
// same size: flat boxes and text compress as well without filters. The
// encoding is most of the time from a change to a browser's new picture.
#include <QByteArray>
#include <QImage>

namespace andon {

// `image` as a PNG file; empty for a null image.
QByteArray encodePng(const QImage& image);

} // namespace andon
