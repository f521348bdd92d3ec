/*
 * Paints rows of names and values from texts laid out beforehand, and offers each value to the
 * clipboard and to screen readers. A figure's index, its place in the names given at construction,
 * selects its row, value, copy action and accessible part alike. makeTools takes the column widths
 * and the row height from the font; the rectangles for painting, for repainting and for finding
 * the row under the pointer all come from these, so they agree.
 */
#include "FigurePanel.h"

#include "AccessibleRoles.h"
#include "Painting.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cmath>

namespace {

constexpr int gap = 12;    // between a name and its value
constexpr int spacing = 4; // between rows

} // namespace

TFigurePanel::TFigurePanel(const QStringList &names, QWidget *parent) : QWidget(parent)
{
    InstallAccessibleRoles();
    // Each paint fills what it paints.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Reached by Tab, so that its menu opens from the keyboard too.
    setFocusPolicy(Qt::TabFocus);
    for (const QString &name : names) {
        Figure figure{name, PlainStaticText(name + QLatin1Char(':')), PlainStaticText({}),
                      new QAction(QStringLiteral("Copy"), this)};
        figure.copy->setObjectName(QStringLiteral("CopyFigure"));
        const std::size_t index = figures_.size();
        // The index is captured, not the Figure, whose address can change as the vector grows. The
        // value is read when the action triggers, so the copy is the current one.
        connect(figure.copy, &QAction::triggered, this,
                [this, index] { QGuiApplication::clipboard()->setText(Value(index)); });
        figures_.push_back(figure);
    }
    makeTools();
}

void TFigurePanel::makeTools()
{
    const QFontMetrics metrics(font());
    nameWidth_ = 0;
    for (Figure &figure : figures_) {
        figure.label.prepare({}, font());
        figure.value.prepare({}, font());
        // The widest name sets the column, rounded up: 41.3 gets 42, so its end is not cut.
        nameWidth_ = std::max(nameWidth_, static_cast<int>(std::ceil(figure.label.size().width())));
    }
    // Room for long figures: a new value never asks for a new layout.
    valueWidth_ = metrics.horizontalAdvance(QLatin1Char('0')) * 16;
    rowHeight_ = metrics.height() + spacing;
    updateGeometry();
    update();
}

QString TFigurePanel::PartName(std::size_t part) const
{
    return figures_.at(part).name;
}

QString TFigurePanel::PartDescription(std::size_t part) const
{
    return Value(part);
}

QRect TFigurePanel::FigureRect(std::size_t figure) const noexcept
{
    // With names 50 wide, values 128 wide and rows 20 high, figure 2 is at x 0, y 40, and is 50 +
    // 12 + 128 = 190 wide.
    return {0, static_cast<int>(figure) * rowHeight_, nameWidth_ + gap + valueWidth_, rowHeight_};
}

QRect TFigurePanel::valueRect(std::size_t figure) const noexcept
{
    // Only the left edge moves: in the same example to 62, which leaves the value's 128.
    return FigureRect(figure).adjusted(nameWidth_ + gap, 0, 0, 0);
}

QSize TFigurePanel::sizeHint() const
{
    return {nameWidth_ + gap + valueWidth_, static_cast<int>(figures_.size()) * rowHeight_};
}

void TFigurePanel::SetValue(std::size_t figure, const QString &value)
{
    Figure &shown = figures_.at(figure);
    if (value == shown.value.text())
        return;
    // Laid out now, in the frame's work before painting, not in the paint.
    shown.value.setText(value);
    shown.value.prepare({}, font());
    update(valueRect(figure));
    // Told after the text is set: PartDescription reads it from there when a reader asks.
    TellScreenReaders(*this, figure, QAccessible::DescriptionChanged);
}

void TFigurePanel::changeEvent(QEvent *event)
{
    if (ChangesLook(*event))
        makeTools();
    QWidget::changeEvent(event);
}

void TFigurePanel::contextMenuEvent(QContextMenuEvent *event)
{
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // No figure is pointed at: the copy of each, by its name.
        QMenu menu(this);
        // The panel's own actions all read "Copy", so each gets an entry here that names its
        // figure and triggers it. The entries belong to the menu and go with it.
        for (const Figure &figure : figures_)
            menu.addAction(QStringLiteral("Copy %1").arg(figure.name), figure.copy,
                           &QAction::trigger);
        menu.exec(mapToGlobal(QPoint(0, 0)));
        return;
    }
    for (std::size_t figure = 0; figure < figures_.size(); ++figure) {
        if (FigureRect(figure).contains(event->pos())) {
            QMenu menu(this);
            menu.addAction(figures_.at(figure).copy);
            menu.exec(event->globalPos());
            return;
        }
    }
}

void TFigurePanel::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect dirty = event->rect();
    painter.fillRect(dirty, palette().brush(QPalette::Window));
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    for (std::size_t figure = 0; figure < figures_.size(); ++figure) {
        const QRect row = FigureRect(figure);
        // A new value marks only its own rectangle for repainting, so the other rows are skipped.
        if (!row.intersects(dirty))
            continue;
        const Figure &shown = figures_.at(figure);
        DrawStaticText(painter, row, Qt::AlignLeft, shown.label);
        DrawStaticText(painter, valueRect(figure), Qt::AlignLeft, shown.value);
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void TFigurePanel::focusInEvent(QFocusEvent *event)
{
    // The focus frame runs round the whole panel, so no single row's repaint would show or remove
    // it.
    update();
    QWidget::focusInEvent(event);
}

void TFigurePanel::focusOutEvent(QFocusEvent *event)
{
    update();
    QWidget::focusOutEvent(event);
}
