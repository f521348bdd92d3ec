#include "Lamp.h"

#include <QPainter>

namespace {

constexpr int diameter = 14;

QString countText(std::uint64_t count)
{
    return count < 100'000 ? QString::number(count)
                           : QString::number(static_cast<double>(count), 'g', 2);
}

} // namespace

TLamp::TLamp(const QString &name, const QString &label, QWidget *parent)
    : QWidget(parent), label_(label)
{
    setAccessibleName(name);
    describe();
}

void TLamp::Show(const State &state)
{
    if (state == state_)
        return;
    state_ = state;
    describe();
    update();
}

void TLamp::describe()
{
    QString text = state_.set ? QStringLiteral("set") : QStringLiteral("clear");
    if (state_.Changed())
        text += QStringLiteral(", %1 rising, %2 falling").arg(state_.rising).arg(state_.falling);
    else
        text += QStringLiteral(", never changed");
    setAccessibleDescription(text);
    setToolTip(accessibleName() + QStringLiteral(": ") + text);
}

QSize TLamp::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {std::max(diameter + 8, metrics.horizontalAdvance(QStringLiteral("99999/99999")) + 4),
            diameter + 4 + 2 * metrics.height()};
}

void TLamp::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics(font());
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
    const int top = diameter + 3;
    painter.drawText(QRect(0, top, width(), metrics.height()), Qt::AlignCenter, label_);
    const QString counts =
        state_.Changed() ? countText(state_.rising) + QLatin1Char('/') + countText(state_.falling)
                         : QStringLiteral("never");
    painter.drawText(QRect(0, top + metrics.height(), width(), metrics.height()), Qt::AlignCenter,
                     counts);
}
