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
    at += inside.topLeft() - from.topLeft();
    from = inside;
    // The part of it that lands inside the target.
    const QRect to = QRect(at, from.size()) & target.rect();
    if (to.isEmpty())
        return;
    const QPoint skip = to.topLeft() - at;
    for (int row = 0; row < to.height(); ++row)
        std::memcpy(
            reinterpret_cast<QRgb *>(target.scanLine(to.top() + row)) + to.left(),
            reinterpret_cast<const QRgb *>(source.constScanLine(from.top() + skip.y() + row))
                + from.left() + skip.x(),
            static_cast<std::size_t>(to.width()) * sizeof(QRgb));
}

void FillPixels(QImage &target, QRect area, QRgb colour)
{
    area &= target.rect();
    for (int row = area.top(); row <= area.bottom(); ++row) {
        auto *const line = reinterpret_cast<QRgb *>(target.scanLine(row));
        std::fill(line + area.left(), line + area.left() + area.width(), colour);
    }
}

QRect PixelsOf(const QRect &area, qreal ratio)
{
    const auto pixels = [ratio](int x) { return static_cast<int>(std::lround(x * ratio)); };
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
        painter.drawImage(QPointF(at) + QPointF(0, (top - from.top()) / ratio), picture, part);
    }
}
