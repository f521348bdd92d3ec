#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRgb>

// Opaque pictures of one format (QImage::Format_RGB32) put together row of
// pixels by row, in the pictures' own pixels: what a painter does for each
// small picture (state, clipping, composition) is more than the copy, and a
// storm's frame puts hundreds of them.

// The source's rectangle into the target at that point; what falls outside
// either picture is cut.
void CopyPixels(QImage &target, QPoint at, const QImage &source, QRect from);
// The target's rectangle in one colour.
void FillPixels(QImage &target, QRect area, QRgb colour);
// A rectangle of the widget's pixels in the picture's.
QRect PixelsOf(const QRect &area, qreal ratio);
