/*
 * Paints the message cut to the room that the size grip leaves, and copies the whole message to
 * the tooltip and accessible name at each messageChanged. ShownText and paintEvent both measure by
 * messageRect, so the text reported is the text drawn.
 */
#include "StatusBar.h"

#include <QPainter>
#include <QSizeGrip>
#include <QStyleOption>

TStatusBar::TStatusBar(QWidget *parent) : QStatusBar(parent)
{
    connect(this, &QStatusBar::messageChanged, this, [this](const QString &message) {
        setToolTip(message);
        setAccessibleName(message);
    });
}

// Where QStatusBar puts its message: its margins, and left of the size grip.
QRect TStatusBar::messageRect() const
{
    int left = 6;
    int right = width() - 12;
    if (const auto *const grip = findChild<QSizeGrip *>(); grip != nullptr && grip->isVisible()) {
        // In a right-to-left layout the grip is at the left, so the message starts after it.
        if (layoutDirection() == Qt::RightToLeft)
            left = grip->x() + grip->width();
        else
            right = grip->x();
    }
    return {left, 0, std::max(right - left, 0), height()};
}

QString TStatusBar::ShownText() const
{
    return fontMetrics().elidedText(currentMessage(), Qt::ElideRight, messageRect().width());
}

void TStatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // QStatusBar's own paintEvent is not called, as it would draw the uncut message; the panel is
    // therefore drawn here.
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &option, &painter, this);
    painter.setPen(palette().windowText().color());
    painter.drawText(messageRect(), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine,
                     ShownText());
}
