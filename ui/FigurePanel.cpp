#include "FigurePanel.h"

#include "AccessibleRoles.h"
#include "PixelCopy.h"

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

namespace {

constexpr int gap = 12;    // between a name and its value
constexpr int spacing = 4; // between rows

} // namespace

TFigurePanel::TFigurePanel(const QStringList &names, QWidget *parent)
    : QWidget(parent), glyphs_(QStringLiteral("0123456789.-+e ()%/\u00b5snovty"))
{
    InstallAccessibleRoles();
    // Its picture covers it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Reached by Tab, so that its menu opens from the keyboard too.
    setFocusPolicy(Qt::TabFocus);
    for (const QString &name : names) {
        Figure figure{name, {}, new QAction(QStringLiteral("Copy"), this)};
        figure.copy->setObjectName(QStringLiteral("CopyFigure"));
        const std::size_t index = figures_.size();
        connect(figure.copy, &QAction::triggered, this,
                [this, index] { QGuiApplication::clipboard()->setText(Value(index)); });
        figures_.push_back(figure);
    }
    makeTools();
}

void TFigurePanel::makeTools()
{
    glyphs_.Make(font(), palette().color(QPalette::WindowText), palette().color(QPalette::Window),
                 devicePixelRatioF());
    const QFontMetrics metrics(font());
    nameWidth_ = 0;
    for (const Figure &figure : figures_)
        nameWidth_ =
            std::max(nameWidth_, metrics.horizontalAdvance(figure.name + QLatin1Char(':')));
    // Room for long figures: a new value never asks for a new layout.
    valueWidth_ = metrics.horizontalAdvance(QLatin1Char('0')) * 16;
    rowHeight_ = metrics.height() + spacing;
    pictureStale_ = true;
    updateGeometry();
    update();
}

QString TFigurePanel::PartName(std::size_t part) const
{
    return figures_.at(part).name;
}

QString TFigurePanel::PartDescription(std::size_t part) const
{
    return figures_.at(part).value;
}

QRect TFigurePanel::FigureRect(std::size_t figure) const noexcept
{
    return {0, static_cast<int>(figure) * rowHeight_, nameWidth_ + gap + valueWidth_, rowHeight_};
}

QRect TFigurePanel::valueRect(std::size_t figure) const noexcept
{
    return FigureRect(figure).adjusted(nameWidth_ + gap, 0, 0, 0);
}

QSize TFigurePanel::sizeHint() const
{
    return {nameWidth_ + gap + valueWidth_, static_cast<int>(figures_.size()) * rowHeight_};
}

void TFigurePanel::SetValue(std::size_t figure, const QString &value)
{
    Figure &shown = figures_.at(figure);
    if (value == shown.value)
        return;
    shown.value = value;
    shown.stale = true;
    // One rectangle round the values that changed, not a region of them: a
    // picture drawn under a clip of one rectangle is copied row by row,
    // under a clip of several it is blended pixel by pixel.
    dirty_ |= valueRect(figure);
    update(dirty_);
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

void TFigurePanel::renderValue(std::size_t figure)
{
    Figure &shown = figures_.at(figure);
    const QRect place = valueRect(figure);
    FillPixels(picture_, PixelsOf(place, picture_.devicePixelRatio()),
               palette().color(QPalette::Window).rgb());
    const QPoint at(place.left(), place.top() + (place.height() - glyphs_.Height()) / 2);
    if (glyphs_.Covers(shown.value)) {
        glyphs_.Copy(picture_, at, QStringView(shown.value));
    } else {
        QPainter painter(&picture_);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(place, Qt::AlignLeft | Qt::AlignVCenter, shown.value);
    }
    shown.stale = false;
}

void TFigurePanel::render()
{
    FitPicture(picture_, size(), devicePixelRatioF());
    picture_.fill(palette().color(QPalette::Window));
    {
        QPainter painter(&picture_);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        for (std::size_t figure = 0; figure < figures_.size(); ++figure)
            painter.drawText(FigureRect(figure), Qt::AlignLeft | Qt::AlignVCenter,
                             figures_.at(figure).name + QLatin1Char(':'));
    }
    for (std::size_t figure = 0; figure < figures_.size(); ++figure)
        renderValue(figure);
    pictureStale_ = false;
}

void TFigurePanel::paintEvent(QPaintEvent *event)
{
    if (pictureStale_ || !PictureFits(picture_, size(), devicePixelRatioF()))
        render();
    for (std::size_t figure = 0; figure < figures_.size(); ++figure)
        if (figures_.at(figure).stale)
            renderValue(figure);
    dirty_ = QRect();
    QPainter painter(this);
    const QRect dirty = event->rect();
    DrawPicture(painter, dirty.topLeft(), picture_, PixelsOf(dirty, picture_.devicePixelRatio()));
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void TFigurePanel::focusInEvent(QFocusEvent *event)
{
    update();
    QWidget::focusInEvent(event);
}

void TFigurePanel::focusOutEvent(QFocusEvent *event)
{
    update();
    QWidget::focusOutEvent(event);
}
