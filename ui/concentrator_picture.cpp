/*
 * Paints the concentrator picture afresh on each call. It draws a grey rail band across the full
 * width, the power and interface module at the left, and four input modules, each with eight screw
 * terminals above its box and eight below. Nothing here reads live state; the window paints its
 * LEDs over the returned image.
 */
#include "ui/concentrator_picture.h"

#include <QFont>
#include <QPainter>

namespace andon {

QImage concentratorPicture()
{
    QImage img(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    // Without antialiasing the boxes and terminals keep hard pixel edges.
    p.setRenderHint(QPainter::Antialiasing, false);

    // DIN rail behind the modules.
    p.fillRect(0, 86, kPictureWidth, 28, QColor(0xB8, 0xB8, 0xB8));
    p.fillRect(0, 92, kPictureWidth, 16, QColor(0xD8, 0xD8, 0xD8));

    // Power and interface module on the left.
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.setBrush(QColor(0x5A, 0x6E, 0x8C));
    p.drawRect(20, 14, 120, 171);
    p.setPen(Qt::white);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(11);
    p.setFont(f);
    p.drawText(QRect(20, 60, 120, 20), Qt::AlignCenter, QStringLiteral("RS 232"));
    p.drawText(QRect(20, 80, 120, 20), Qt::AlignCenter, QStringLiteral("24 V DC"));

    for (int m = 0; m < 4; ++m) {
        // For m = 0, x0 = 152, so the box spans picture x 146 to 276 and the first terminal starts
        // at 154; each module lies 136 pixels right of the one before.
        const int x0 = 160 + 136 * m - 8; // picture coordinates (window x - 8)
        p.setPen(QColor(0x40, 0x40, 0x40));
        p.setBrush(QColor(0xE6, 0xE0, 0xC8));
        p.drawRect(x0 - 6, 14, 130, 171);
        // Screw terminals: eight on top, eight at the bottom.
        for (int k = 0; k < 8; ++k) {
            const int tx = x0 + 16 * k + 2;
            p.setBrush(QColor(0x2E, 0x7D, 0x32));
            p.drawRect(tx, 0, 13, 14);
            p.drawRect(tx, 185, 13, 14);
            p.setBrush(QColor(0xC0, 0xC0, 0xC0));
            p.drawEllipse(tx + 3, 3, 7, 7);
            p.drawEllipse(tx + 3, 189, 7, 7);
        }
        p.setPen(QColor(0x80, 0x00, 0x00));
        p.drawText(QRect(x0 - 6, 40, 130, 16), Qt::AlignCenter, QStringLiteral("16 DI"));
    }
    return img;
}

} // namespace andon
