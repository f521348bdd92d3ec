/*
 * Paints a grid of lamps in one widget and answers questions about each lamp for tooltips and
 * screen readers. Show takes a frame of figures, updates the lamps, lays out the counts that
 * changed and asks for one repaint, which paintEvent serves from pictures and texts already made.
 * makeTools builds those for the current font and palette and clears named_, so that the next Show
 * runs nameRows. Painting, hit tests and accessibility share the geometry of LampRect, which needs
 * the sizes set by makeTools and nameRows.
 */
#include "BitLamps.h"

#include "AccessibleRoles.h"
#include "Painting.h"

#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace {

constexpr int diameter = 12;
// The gap between neighbouring cells, and also between the cells and the row labels or the header.
constexpr int spacing = 2;

// The counts in a smaller font than the window's.
QFont countFont(QFont font)
{
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

QString countsText(const TLamp &lamp)
{
    // Counts gives only a view; fromLatin1 copies the characters, so the text no longer depends on
    // the lamp.
    const std::string_view counts = lamp.Counts();
    return QString::fromLatin1(counts.data(), static_cast<qsizetype>(counts.size()));
}

} // namespace

TBitLamps::TBitLamps(QWidget *parent) : QWidget(parent)
{
    // Done before anything can ask for this widget's interface; later lamps find the factory
    // already installed.
    InstallAccessibleRoles();
    // Each paint fills what it paints.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (int bit = 0; bit < 8; ++bit)
        bitNames_.at(static_cast<std::size_t>(bit)) =
            PlainStaticText(QStringLiteral("bit %1").arg(bit));
    for (std::size_t bit = 0; bit < lamps_.size(); ++bit)
        counts_.at(bit) = PlainStaticText(countsText(lamps_.at(bit)));
    for (QStaticText &row : rows_)
        row = PlainStaticText({});
    // Must come before Show, which lays out the rows with the fonts and sizes set here.
    makeTools();
    TLiveFigures none;
    none.setup.layout = TWatchLayout(3, 3);
    Show(none);
}

// Mirrors the bit within its byte, as bit 7 is read first: place 0 is bit 7, and place 9 is 8 + 7
// - 1 = bit 14. Applied to 14 it gives 9 again, so the same function turns bits into places.
std::size_t TBitLamps::BitOfShown(std::size_t index) noexcept
{
    return index / 8 * 8 + 7 - index % 8;
}

void TBitLamps::makeTools()
{
    countFont_ = countFont(font());
    const qreal ratio = devicePixelRatioF();
    const QColor background = palette().color(QPalette::Window);
    for (QStaticText &name : bitNames_)
        name.prepare({}, font());
    for (std::size_t bit = 0; bit < lamps_.size(); ++bit)
        counts_.at(bit).prepare({}, countFont_);
    const QColor lit(0x2e, 0xcc, 0x40);
    const QColor dark = palette().color(QPalette::Mid);
    for (const bool set : {false, true}) {
        for (const bool changed : {false, true}) {
            QPixmap &picture = lampPictures_.at(set ? 1 : 0).at(changed ? 1 : 0);
            // The picture is made in device pixels, so that lamps stay sharp on scaled screens: at
            // a ratio of 2, 14 by 14 becomes 28 by 28. The 2 extra pixels leave a margin of 1
            // around the circle for its outline.
            picture = QPixmap(QSize(diameter + 2, diameter + 2) * ratio);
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
    const QFontMetrics countMetrics(countFont_);
    headerHeight_ = metrics.height();
    // The widest of the lamp, a sample of long counts and the header text sets one width for every
    // column, so new counts never move the grid.
    columnWidth_ =
        std::max({diameter + 8, countMetrics.horizontalAdvance(QStringLiteral("9999/9999")) + 4,
                  metrics.horizontalAdvance(QStringLiteral("bit 7"))});
    // paintLamp starts the counts at diameter + 2 below the top of the cell, so this leaves them
    // their full height and one pixel more. A row is also never lower than its label.
    rowHeight_ = std::max(diameter + 3 + countMetrics.height(), metrics.height());
    named_.reset(); // the rows' names again, in this font
    updateGeometry();
    update();
}

void TBitLamps::layOutCounts(std::size_t bit)
{
    QStaticText &counts = counts_.at(bit);
    counts.setText(countsText(lamps_.at(bit)));
    counts.prepare({}, countFont_);
}

// Names every row, hidden ones too, so that a change in the number of watched bytes alone needs no
// new names. labelWidth_ becomes the width of the widest title and shifts all columns, hence the
// new geometry and the full repaint.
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
        updateGeometry();
        update();
        // The number of children has changed with the rows, so assistive tools must read them
        // again; the event is built only when such a tool is active.
        if (QAccessible::isActive() && isVisible()) {
            QAccessibleEvent reordered(this, QAccessible::ObjectReorder);
            QAccessible::updateAccessibility(&reordered);
        }
    }
    // One request to paint, the lamps that changed within it.
    QRect changed;
    for (std::size_t i = 0; i < watched * 8; ++i) {
        // Bit i is bit i % 8 of byte i / 8: for i = 10, inputs[1] is shifted right by 2 and its
        // lowest bit kept. The edge counts are indexed by i itself.
        const TLamp::Change change = lamps_.at(i).Show(
            {(figures.inputs.at(i / 8) >> (i % 8) & 1) != 0, figures.summary.risingEdges.at(i),
             figures.summary.fallingEdges.at(i)});
        if (change == TLamp::Change::shown) {
            // Laid out now, in the frame's work before painting.
            layOutCounts(i);
            // The union is the bounding rectangle, so unchanged lamps between two changed ones are
            // painted again too. An empty one means that nothing visible changed.
            changed |= LampRect(i);
        }
        // Wider than the test above: a change that needs no repaint can still alter what is read
        // aloud.
        if (change != TLamp::Change::none)
            tellScreenReaders(i, QAccessible::DescriptionChanged);
    }
    if (!changed.isEmpty())
        update(changed);
}

void TBitLamps::tellScreenReaders(std::size_t bit, QAccessible::Event change)
{
    const std::size_t index = BitOfShown(bit); // its own inverse
    // Lamps of hidden rows have no child to report on, though nameRows names them as well.
    if (index < ShownCount())
        TellScreenReaders(*this, index, change);
}

QString TBitLamps::PartName(std::size_t part) const
{
    // A part is a place in reading order while lamps_ is indexed by bit, so each Part method
    // converts first.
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

// Bit 10 is in row 1 and column 7 - 2 = 5, counted from the left. Its left edge is labelWidth_ + 2
// + 5 * (columnWidth_ + 2) and its top headerHeight_ + 2 + rowHeight_ + 2.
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
    // Bits 0 to 7 lie in the first row, and only their horizontal place is used.
    const QRect lamp = LampRect(static_cast<std::size_t>(bit));
    return {lamp.left(), 0, lamp.width(), headerHeight_};
}

QSize TBitLamps::sizeHint() const
{
    // Bit 0 of the last row is the lamp furthest right and down: 9 rows give 9 * 8 - 8 = 64. With
    // no rows, bit 0 still supplies the width and the header alone the height. The + 1 is there
    // because QRect's right and bottom are the last pixels inside.
    const QRect last = LampRect(std::max<std::size_t>(shownRows_, 1) * 8 - 8);
    return {last.right() + 1, shownRows_ > 0 ? last.bottom() + 1 : headerHeight_};
}

QSize TBitLamps::minimumSizeHint() const
{
    return sizeHint();
}

// Null in the gaps between cells and over labels or header, where event hides the tooltip. The
// pointer is into lamps_, which lets event recover the bit by subtraction.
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
    // The pictures hold palette colours and the texts a layout in the old font, so both are made
    // again.
    if (ChangesLook(*event))
        makeTools();
    QWidget::changeEvent(event);
}

void TBitLamps::paintLamp(QPainter &painter, std::size_t bit) const
{
    const QRect cell = LampRect(bit);
    const TLamp::State &state = lamps_.at(bit).Shown();
    const QPixmap &look = lampPictures_.at(state.set ? 1 : 0).at(state.Changed() ? 1 : 0);
    // The - 1 takes back the picture's margin. In a cell 60 wide the picture starts at 23 and the
    // circle at 24, with 24 left on its right.
    painter.drawPixmap(cell.left() + (cell.width() - diameter) / 2 - 1, cell.top(), look);
    DrawStaticText(
        painter,
        QRect(cell.left(), cell.top() + diameter + 2, cell.width(), cell.height() - diameter - 2),
        Qt::AlignHCenter, counts_.at(bit));
}

void TBitLamps::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect dirty = event->rect();
    // WA_OpaquePaintEvent stops Qt from clearing the area, so without this fill old text would
    // show through the new.
    painter.fillRect(dirty, palette().brush(QPalette::Window));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    for (int bit = 0; bit < 8; ++bit)
        if (const QRect header = headerRect(bit); header.intersects(dirty))
            DrawStaticText(painter, header, Qt::AlignHCenter,
                           bitNames_.at(static_cast<std::size_t>(bit)));
    for (std::size_t byte = 0; byte < shownRows_; ++byte)
        if (const QRect label = rowLabelRect(byte); label.intersects(dirty))
            DrawStaticText(painter, label, Qt::AlignLeft, rows_.at(byte));
    // The counts were prepared in this font; with another one set, QStaticText would lay them out
    // again while painting.
    painter.setFont(countFont_);
    for (std::size_t bit = 0; bit < ShownCount(); ++bit)
        if (LampRect(bit).intersects(dirty))
            paintLamp(painter, bit);
}
