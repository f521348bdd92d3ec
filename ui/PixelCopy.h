#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRgb>

// Opaque pictures of one format (QImage::Format_RGB32) put together row of
// pixels by row, in the pictures' own pixels: what a painter does for each
// small picture (state, clipping, composition) is more than the copy, and a
// storm's frame puts hundreds of them.

// The format of those pictures.
inline constexpr QImage::Format pictureFormat = QImage::Format_RGB32;

// The source's rectangle into the target at that point; what falls outside
// either picture is cut.
void CopyPixels(QImage &target, QPoint at, const QImage &source, QRect from);
// The target's rectangle in one colour.
void FillPixels(QImage &target, QRect area, QRgb colour);
// A rectangle of the widget's pixels in the picture's.
QRect PixelsOf(const QRect &area, qreal ratio);
// Whether the picture is of that size (the widget's) at that pixel ratio.
bool PictureFits(const QImage &picture, const QSize &size, qreal ratio);
// Makes the picture of that size at that ratio, anew only when it is not.
void FitPicture(QImage &picture, const QSize &size, qreal ratio);

class QEvent;
class QPainter;
// Draws the picture's rectangle (in the picture's pixels) with its top left
// corner there, in bands of a few rows: a painter converts or blends a
// large picture on threads of Qt's pool, and the picture, written again at
// the next frame, would be read there still.
void DrawPicture(QPainter &painter, const QPoint &at, const QImage &picture, const QRect &from);
// Whether the event changed what a widget's kept pictures are made from:
// its font, its palette or its style.
bool ChangesLook(const QEvent &event) noexcept;
