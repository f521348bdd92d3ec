#include "BitLamps.h"

#include "AccessibleRoles.h"
#include "PixelCopy.h"

#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace {

constexpr int diameter = 12;
constexpr int spacing = 2;

// The counts in a smaller font than the window's.
QFont countFont(QFont font)
{
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

} // namespace

TBitLamps::TBitLamps(QWidget *parent)
    : QWidget(parent), counts_(QStringLiteral("0123456789/.e+-nvr"))
{
    InstallAccessibleRoles();
    // Its picture covers it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (int bit = 0; bit < 8; ++bit)
        bitNames_.at(static_cast<std::size_t>(bit)).setText(QStringLiteral("bit %1").arg(bit));
    makeTools();
    TLiveFigures none;
    none.setup.layout = TWatchLayout(3, 3);
    Show(none);
}

std::size_t TBitLamps::BitOfShown(std::size_t index) noexcept
{
    return index / 8 * 8 + 7 - index % 8;
}

void TBitLamps::makeTools()
{
    const QFont counts = countFont(font());
    const qreal ratio = devicePixelRatioF();
    const QColor background = palette().color(QPalette::Window);
    counts_.Make(counts, palette().color(QPalette::WindowText), background, ratio);
    for (QStaticText &name : bitNames_)
        name.prepare({}, font());
    const QColor lit(0x2e, 0xcc, 0x40);
    const QColor dark = palette().color(QPalette::Mid);
    for (const bool set : {false, true}) {
        for (const bool changed : {false, true}) {
            QImage &picture = lampPictures_.at(set ? 1 : 0).at(changed ? 1 : 0);
            picture = QImage(QSize(diameter + 2, diameter + 2) * ratio, pictureFormat);
            picture.setDevicePixelRatio(ratio);
            picture.fill(background);
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::Antialiasing);
            // Never changed: hollow, filled by a hatch in the colour of its level.
            painter.setPen(
                QPen(palette().color(QPalette::Dark), 1, changed ? Qt::SolidLine : Qt::DashLine));
            painter.setBrush(
                QBrush(set ? lit : dark, changed ? Qt::SolidPattern : Qt::BDiagPattern));
            painter.drawEllipse(QRectF(1, 1, diameter, diameter));
        }
    }
    const QFontMetrics metrics(font());
    headerHeight_ = metrics.height();
    columnWidth_ = std::max({diameter + 8, counts_.Width(std::string_view("9999/9999")) + 4,
                             metrics.horizontalAdvance(QStringLiteral("bit 7"))});
    rowHeight_ = std::max(diameter + 3 + counts_.Height(), metrics.height());
    named_.reset(); // the rows' names again, in this font
    pictureStale_ = true;
    updateGeometry();
    update();
}

void TBitLamps::nameRows(const TWatchLayout &layout)
{
    named_ = layout;
    const QFontMetrics metrics(font());
    labelWidth_ = 0;
    for (std::size_t byte = 0; byte < maxEventBytes; ++byte) {
        const QString port = layout.PortTitle(byte);
        rows_.at(byte).setText(port);
        rows_.at(byte).prepare({}, font());
        labelWidth_ = std::max(labelWidth_, metrics.horizontalAdvance(port));
        pictureStale_ = true;
        for (std::size_t bit = 0; bit < 8; ++bit) {
            lamps_.at(byte * 8 + bit).SetName(layout.BitTitle(byte, static_cast<int>(bit)));
            tellScreenReaders(byte * 8 + bit, QAccessible::NameChanged);
        }
    }
    updateGeometry();
    update();
}

void TBitLamps::Show(const TLiveFigures &figures)
{
    const TWatchLayout &layout = figures.setup.layout;
    if (!named_ || named_->BytesPerPPI() != layout.BytesPerPPI())
        nameRows(layout);
    const std::size_t watched = layout.WatchedBytes();
    if (watched != shownRows_) {
        shownRows_ = watched;
        pictureStale_ = true;
        updateGeometry();
        update();
        if (QAccessible::isActive() && isVisible()) {
            QAccessibleEvent reordered(this, QAccessible::ObjectReorder);
            QAccessible::updateAccessibility(&reordered);
        }
    }
    // One request to paint, the lamps that changed within it.
    QRect changed;
    for (std::size_t i = 0; i < watched * 8; ++i) {
        const TLamp::Change change = lamps_.at(i).Show(
            {(figures.inputs.at(i / 8) >> (i % 8) & 1) != 0, figures.summary.risingEdges.at(i),
             figures.summary.fallingEdges.at(i)});
        if (change == TLamp::Change::shown) {
            changed |= LampRect(i);
            if (!pictureStale_)
                renderLamp(i);
        }
        if (change != TLamp::Change::none)
            tellScreenReaders(i, QAccessible::DescriptionChanged);
    }
    if (!changed.isEmpty())
        update(changed);
}

void TBitLamps::tellScreenReaders(std::size_t bit, QAccessible::Event change)
{
    const std::size_t index = BitOfShown(bit); // its own inverse
    if (index < ShownCount())
        TellScreenReaders(*this, index, change);
}

QString TBitLamps::PartName(std::size_t part) const
{
    return Lamp(BitOfShown(part)).Name();
}

QString TBitLamps::PartDescription(std::size_t part) const
{
    return Lamp(BitOfShown(part)).Description();
}

QRect TBitLamps::PartRect(std::size_t part) const
{
    return LampRect(BitOfShown(part));
}

QRect TBitLamps::LampRect(std::size_t bit) const noexcept
{
    const auto column = static_cast<int>(7 - bit % 8);
    const auto row = static_cast<int>(bit / 8);
    return {labelWidth_ + spacing + column * (columnWidth_ + spacing),
            headerHeight_ + spacing + row * (rowHeight_ + spacing), columnWidth_, rowHeight_};
}

QRect TBitLamps::rowLabelRect(std::size_t byte) const noexcept
{
    const QRect lamp = LampRect(byte * 8);
    return {0, lamp.top(), labelWidth_, lamp.height()};
}

QRect TBitLamps::headerRect(int bit) const noexcept
{
    const QRect lamp = LampRect(static_cast<std::size_t>(bit));
    return {lamp.left(), 0, lamp.width(), headerHeight_};
}

QSize TBitLamps::sizeHint() const
{
    const QRect last = LampRect(std::max<std::size_t>(shownRows_, 1) * 8 - 8);
    return {last.right() + 1, shownRows_ > 0 ? last.bottom() + 1 : headerHeight_};
}

QSize TBitLamps::minimumSizeHint() const
{
    return sizeHint();
}

const TLamp *TBitLamps::lampAt(const QPoint &at) const noexcept
{
    for (std::size_t bit = 0; bit < ShownCount(); ++bit)
        if (LampRect(bit).contains(at))
            return &lamps_.at(bit);
    return nullptr;
}

bool TBitLamps::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *const help = static_cast<QHelpEvent *>(event);
        if (const TLamp *const lamp = lampAt(help->pos()))
            QToolTip::showText(help->globalPos(),
                               lamp->Name() + QStringLiteral(": ") + lamp->Description(), this,
                               LampRect(static_cast<std::size_t>(lamp - lamps_.data())));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void TBitLamps::changeEvent(QEvent *event)
{
    if (ChangesLook(*event))
        makeTools();
    QWidget::changeEvent(event);
}

void TBitLamps::renderLamp(std::size_t bit)
{
    const TLamp &lamp = lamps_.at(bit);
    const QRect cell = LampRect(bit);
    const qreal ratio = picture_.devicePixelRatio();
    FillPixels(picture_, PixelsOf(cell, ratio), palette().color(QPalette::Window).rgb());
    const TLamp::State &state = lamp.Shown();
    const QImage &look = lampPictures_.at(state.set ? 1 : 0).at(state.Changed() ? 1 : 0);
    CopyPixels(
        picture_,
        PixelsOf(QRect(cell.left() + (cell.width() - diameter) / 2 - 1, cell.top(), 1, 1), ratio)
            .topLeft(),
        look, look.rect());
    const std::string_view counts = lamp.Counts();
    counts_.Copy(
        picture_,
        QPoint(cell.left() + (cell.width() - counts_.Width(counts)) / 2, cell.top() + diameter + 2),
        counts);
}

void TBitLamps::render()
{
    FitPicture(picture_, size(), devicePixelRatioF());
    picture_.fill(palette().color(QPalette::Window));
    {
        QPainter painter(&picture_);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        for (int bit = 0; bit < 8; ++bit) {
            const QRect header = headerRect(bit);
            const QStaticText &name = bitNames_.at(static_cast<std::size_t>(bit));
            painter.drawStaticText(
                QPointF(header.left() + (header.width() - name.size().width()) / 2, 0), name);
        }
        for (std::size_t byte = 0; byte < shownRows_; ++byte) {
            const QRect label = rowLabelRect(byte);
            const QStaticText &name = rows_.at(byte);
            painter.drawStaticText(
                QPointF(0, label.top() + (label.height() - name.size().height()) / 2), name);
        }
    }
    for (std::size_t bit = 0; bit < ShownCount(); ++bit)
        renderLamp(bit);
    pictureStale_ = false;
}

void TBitLamps::paintEvent(QPaintEvent *event)
{
    if (pictureStale_ || !PictureFits(picture_, size(), devicePixelRatioF()))
        render();
    QPainter painter(this);
    const QRect dirty = event->rect();
    DrawPicture(painter, dirty.topLeft(), picture_, PixelsOf(dirty, picture_.devicePixelRatio()));
}
