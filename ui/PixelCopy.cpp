/*
 * Copies and fills rectangles of 32-bit pixels directly in the memory of QImages, keeps pictures
 * matched to a widget's size and pixel ratio, and paints them in bands. CopyPixels and FillPixels
 * clip first and then walk the rows by stride, counting sizeof(QRgb) bytes to a pixel, so they
 * need pictures of pictureFormat, which FitPicture makes. PixelsOf converts widget rectangles into
 * the pixel rectangles that these take.
 */
#include "PixelCopy.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

void CopyPixels(QImage &target, QPoint at, const QImage &source, QRect from)
{
    // What lies outside the source is cut, and its place in the target with it.
    const QRect inside = from & source.rect();
    // With from.left() at -3 and at.x() at 10, three columns are cut and the copy starts at 13.
    at += inside.topLeft() - from.topLeft();
    from = inside;
    // The part of it that lands inside the target.
    const QRect to = QRect(at, from.size()) & target.rect();
    if (to.isEmpty())
        return;
    // How far the target's edge cut into the copy: at.x() of -5 gives a skip of 5, so reading
    // starts five pixels further in.
    const QPoint skip = to.topLeft() - at;
    // The rows by their stride: each of QImage's scanLine calls checks
    // whether the picture is shared.
    const qsizetype targetStride = target.bytesPerLine();
    const qsizetype sourceStride = source.bytesPerLine();
    // bits() detaches a picture that shares its data, so other QImages keep their pixels.
    uchar *into = target.bits() + to.top() * targetStride
                  + static_cast<qsizetype>(to.left()) * qsizetype{sizeof(QRgb)};
    const uchar *out = source.constBits() + (from.top() + skip.y()) * sourceStride
                       + static_cast<qsizetype>(from.left() + skip.x()) * qsizetype{sizeof(QRgb)};
    const auto bytes = static_cast<std::size_t>(to.width()) * sizeof(QRgb);
    for (int row = 0; row < to.height(); ++row, into += targetStride, out += sourceStride)
        std::memcpy(into, out, bytes);
}

void FillPixels(QImage &target, QRect area, QRgb colour)
{
    area &= target.rect();
    if (area.isEmpty())
        return;
    const qsizetype stride = target.bytesPerLine();
    uchar *line = target.bits() + area.top() * stride;
    // QRect's bottom() is the last row inside, hence the <=.
    for (int row = area.top(); row <= area.bottom(); ++row, line += stride) {
        auto *const pixels = reinterpret_cast<QRgb *>(line) + area.left();
        std::fill(pixels, pixels + area.width(), colour);
    }
}

QRect PixelsOf(const QRect &area, qreal ratio)
{
    const auto pixels = [ratio](int x) { return static_cast<int>(std::lround(x * ratio)); };
    // The edges are rounded, not the width, so that neighbours meet without gap or overlap: at
    // ratio 1.5, columns 0 to 2 become 0 to 4, and an area from column 3 starts at 5.
    return {QPoint(pixels(area.left()), pixels(area.top())),
            QPoint(pixels(area.right() + 1) - 1, pixels(area.bottom() + 1) - 1)};
}

bool PictureFits(const QImage &picture, const QSize &size, qreal ratio)
{
    return picture.size() == size * ratio && picture.devicePixelRatio() == ratio
           && picture.format() == pictureFormat;
}

void FitPicture(QImage &picture, const QSize &size, qreal ratio)
{
    if (PictureFits(picture, size, ratio))
        return;
    // The new picture's pixels are uninitialised until they are drawn.
    picture = QImage(size * ratio, pictureFormat);
    picture.setDevicePixelRatio(ratio);
}

bool ChangesLook(const QEvent &event) noexcept
{
    switch (event.type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        return true;
    default:
        return false;
    }
}

void DrawPicture(QPainter &painter, const QPoint &at, const QImage &picture, const QRect &from)
{
    constexpr int band = 16; // rows of the picture's
    const qreal ratio = picture.devicePixelRatio();
    for (int top = from.top(); top <= from.bottom(); top += band) {
        const QRect part(from.left(), top, from.width(), std::min(band, from.bottom() + 1 - top));
        // The painter counts in the widget's units: at ratio 2, picture row 16 goes 8 units down.
        painter.drawImage(QPointF(at) + QPointF(0, (top - from.top()) / ratio), picture, part);
    }
}
