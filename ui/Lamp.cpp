#include "Lamp.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace {

constexpr int diameter = 12;

// The counts in a smaller font than the window's.
QFont countFont(QFont font)
{
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

QString countText(std::uint64_t count)
{
    return count < 10'000 ? QString::number(count)
                          : QString::number(static_cast<double>(count), 'g', 2);
}

} // namespace

TLamp::TLamp(const QString &name, QWidget *parent) : QWidget(parent)
{
    setAccessibleName(name);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    describe();
}

void TLamp::Show(const State &state)
{
    if (state == state_) {
        // A screen reader that came after the lamp's last change.
        if (QAccessible::isActive() && accessibleDescription().isEmpty())
            describe();
        return;
    }
    state_ = state;
    describe();
    update();
}

QString TLamp::Description() const
{
    QString text = state_.set ? QStringLiteral("set") : QStringLiteral("clear");
    if (state_.Changed())
        text += QStringLiteral(", %1 rising, %2 falling").arg(state_.rising).arg(state_.falling);
    else
        text += QStringLiteral(", never changed");
    return text;
}

void TLamp::describe()
{
    // Only a screen reader needs the text at once; a frame of a storm
    // changes every lamp's counts.
    if (QAccessible::isActive())
        setAccessibleDescription(Description());
}

bool TLamp::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(),
                           accessibleName() + QStringLiteral(": ") + Description(), this);
        return true;
    }
    return QWidget::event(event);
}

QSize TLamp::sizeHint() const
{
    const QFontMetrics metrics(countFont(font()));
    return {std::max(diameter + 8, metrics.horizontalAdvance(QStringLiteral("9999/9999")) + 4),
            diameter + 3 + metrics.height()};
}

QSize TLamp::minimumSizeHint() const
{
    return sizeHint();
}

void TLamp::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(countFont(font()));
    const QFontMetrics metrics(painter.font());
    const QRectF lamp((width() - diameter) / 2.0, 1.0, diameter, diameter);
    const QColor lit(0x2e, 0xcc, 0x40);
    const QColor dark = palette().color(QPalette::Mid);
    if (state_.Changed()) {
        painter.setPen(QPen(palette().color(QPalette::Dark), 1));
        painter.setBrush(state_.set ? lit : dark);
    } else {
        // Never changed: hollow, filled by a hatch in the colour of its level.
        painter.setPen(QPen(palette().color(QPalette::Dark), 1, Qt::DashLine));
        painter.setBrush(QBrush(state_.set ? lit : dark, Qt::BDiagPattern));
    }
    painter.drawEllipse(lamp);
    painter.setPen(palette().color(QPalette::WindowText));
    const int top = diameter + 2;
    const QString counts =
        state_.Changed() ? countText(state_.rising) + QLatin1Char('/') + countText(state_.falling)
                         : QStringLiteral("never");
    painter.drawText(QRect(0, top, width(), metrics.height()), Qt::AlignCenter, counts);
}
