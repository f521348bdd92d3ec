#pragma once

#include <Qt>

class QEvent;
class QPainter;
class QRect;
class QStaticText;
class QString;

// What the watch view's widgets share to paint: texts laid out once, when
// they are set, and drawn from that layout.

// A text of one line laid out as plain text (never read as rich text).
QStaticText PlainStaticText(const QString &text);
// The text (prepared in the painter's font) in the rectangle, centred
// upright, placed across by the alignment (left, centre or right).
void DrawStaticText(QPainter &painter, const QRect &place, Qt::Alignment across,
                    const QStaticText &text);
// Whether the event changed what a widget's laid-out texts and kept pictures
// are made from: its font, its palette or its style.
bool ChangesLook(const QEvent &event) noexcept;
