#include "Lamp.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <charconv>

namespace {

constexpr int diameter = 12;

// The counts in a smaller font than the window's.
QFont countFont(QFont font)
{
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

// As QString::number(count) below 10 000, else as QString::number(count,
// 'g', 2): "12345" is "1.2e+04".
char *countText(char *first, char *last, std::uint64_t count) noexcept
{
    const std::to_chars_result result =
        count < 10'000
            ? std::to_chars(first, last, count)
            : std::to_chars(first, last, static_cast<double>(count), std::chars_format::general, 2);
    return result.ptr;
}

} // namespace

TLamp::TLamp(const QString &name, QWidget *parent) : QWidget(parent)
{
    setAccessibleName(name);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    countFont_ = countFont(font());
    makeTools();
    counts_ = countsOf(state_);
    describe();
}

void TLamp::makeTools()
{
    const QColor lit(0x2e, 0xcc, 0x40);
    const QColor dark = palette().color(QPalette::Mid);
    outline_ = QPen(palette().color(QPalette::Dark), 1);
    // Never changed: hollow, filled by a hatch in the colour of its level.
    hollowOutline_ = QPen(palette().color(QPalette::Dark), 1, Qt::DashLine);
    textPen_ = QPen(palette().color(QPalette::WindowText));
    for (const bool set : {false, true}) {
        const QColor &colour = set ? lit : dark;
        auto &fills = fills_.at(set ? 1 : 0);
        fills.at(1) = QBrush(colour);
        fills.at(0) = QBrush(colour, Qt::BDiagPattern);
    }
}

TLamp::Counts TLamp::countsOf(const State &state) noexcept
{
    Counts counts;
    char *const first = counts.text.data();
    char *const last = first + counts.text.size();
    char *end = nullptr;
    if (state.Changed()) {
        end = countText(first, last, state.rising);
        *end++ = '/';
        end = countText(end, last, state.falling);
    } else {
        constexpr std::string_view never = "never";
        end = std::copy(never.begin(), never.end(), first);
    }
    counts.size = static_cast<std::size_t>(end - first);
    return counts;
}

void TLamp::Show(const State &state)
{
    if (state == state_) {
        // A screen reader that came after the lamp's last change.
        if (QAccessible::isActive() && accessibleDescription().isEmpty())
            describe();
        return;
    }
    const bool looks = state.set != state_.set || state.Changed() != state_.Changed();
    state_ = state;
    describe();
    const Counts counts = countsOf(state);
    if (looks || counts.View() != counts_.View()) {
        counts_ = counts;
        update();
    }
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

void TLamp::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        countFont_ = countFont(font());
    else if (event->type() == QEvent::PaletteChange)
        makeTools();
    QWidget::changeEvent(event);
}

QSize TLamp::sizeHint() const
{
    const QFontMetrics metrics(countFont_);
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
    painter.setFont(countFont_);
    const QFontMetrics metrics(painter.font());
    const QRectF lamp((width() - diameter) / 2.0, 1.0, diameter, diameter);
    painter.setPen(state_.Changed() ? outline_ : hollowOutline_);
    painter.setBrush(fills_.at(state_.set ? 1 : 0).at(state_.Changed() ? 1 : 0));
    painter.drawEllipse(lamp);
    painter.setPen(textPen_);
    const int top = diameter + 2;
    painter.drawText(
        QRect(0, top, width(), metrics.height()), Qt::AlignCenter,
        QString::fromLatin1(counts_.text.data(), static_cast<qsizetype>(counts_.size)));
}
