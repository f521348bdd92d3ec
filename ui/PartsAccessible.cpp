/*
 * Presents the painted parts of one widget to assistive tools as child elements, though the parts
 * are not widgets themselves. The whole makes a part's interface when it is first asked for and
 * keeps it by index until its own destruction. A part stores only that index and asks the whole
 * for its name, description and place on each call, so it follows changes without being told.
 * TellScreenReaders reaches a part by the same path to announce a change in it.
 */
#include "PartsAccessible.h"

#include <QWidget>

#include <algorithm>

namespace {

// One part, by its place in reading order.
class PartAccessible : public QAccessibleInterface {
public:
    PartAccessible(const TPartsAccessible &whole, std::size_t index) : whole_(whole), index_(index)
    {
    }

    [[nodiscard]] bool isValid() const override
    {
        // The number of parts may fall after this interface was handed out. One kept for index 4
        // turns invalid when only four parts remain, and valid again if a fifth returns.
        return whole_.isValid() && index_ < whole_.Parts().PartCount();
    }
    [[nodiscard]] QObject *object() const override { return nullptr; }
    [[nodiscard]] QWindow *window() const override { return whole_.window(); }
    [[nodiscard]] QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface *parent() const override
    {
        // The interface asks for a non-const parent, while the part holds its whole as const.
        return const_cast<TPartsAccessible *>(&whole_);
    }
    [[nodiscard]] QAccessibleInterface *child(int) const override { return nullptr; }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    [[nodiscard]] QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        switch (kind) {
        case QAccessible::Name:
            return whole_.Parts().PartName(index_);
        case QAccessible::Description:
            return whole_.Parts().PartDescription(index_);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}
    [[nodiscard]] QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect part = whole_.Parts().PartRect(index_);
        // PartRect is in the widget's coordinates, while assistive tools expect screen
        // coordinates.
        return {whole_.Widget().mapToGlobal(part.topLeft()), part.size()};
    }
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::StaticText; }
    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        state.invisible = !isValid() || !whole_.Widget().isVisible();
        return state;
    }

private:
    const TPartsAccessible &whole_;
    std::size_t index_;
};

} // namespace

TPartsAccessible::TPartsAccessible(QWidget *widget, const TPaintedParts &parts,
                                   QAccessible::Role role)
    : QAccessibleWidget(widget, role), parts_(parts)
{
}

TPartsAccessible::~TPartsAccessible()
{
    // The interfaces were registered with QAccessible, so they are deleted through it by their id,
    // which also clears its record of them. Slots never asked for are null.
    for (QAccessibleInterface *const child : children_)
        if (child != nullptr)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(child));
}

int TPartsAccessible::childCount() const
{
    return static_cast<int>(parts_.PartCount());
}

QAccessibleInterface *TPartsAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    const auto at = static_cast<std::size_t>(index);
    // Asking for part 5 first makes six slots and leaves 0 to 4 null until they are asked for.
    if (children_.size() <= at)
        children_.resize(at + 1, nullptr);
    QAccessibleInterface *&child = children_.at(at);
    if (child == nullptr) {
        child = new PartAccessible(*this, at);
        QAccessible::registerAccessibleInterface(child);
    }
    return child;
}

int TPartsAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const auto found = std::find(children_.begin(), children_.end(), child);
    const auto index = static_cast<int>(found - children_.begin());
    // A kept interface whose index is now past the last part is no longer reported as a child.
    return found != children_.end() && index < childCount() ? index : -1;
}

QAccessibleInterface *TPartsAccessible::childAt(int x, int y) const
{
    const QPoint at = widget()->mapFromGlobal(QPoint(x, y));
    for (std::size_t part = 0; part < parts_.PartCount(); ++part)
        if (parts_.PartRect(part).contains(at))
            return child(static_cast<int>(part));
    return nullptr;
}

void TellScreenReaders(QWidget &widget, std::size_t part, QAccessible::Event change)
{
    // Only a screen reader needs to know at once; it asks for the text.
    if (!QAccessible::isActive() || !widget.isVisible())
        return;
    // The whole may have fewer parts than the caller's index, so the index is checked before a
    // child is asked for.
    QAccessibleInterface *const whole = QAccessible::queryAccessibleInterface(&widget);
    if (whole == nullptr || part >= static_cast<std::size_t>(whole->childCount()))
        return;
    if (QAccessibleInterface *const child = whole->child(static_cast<int>(part))) {
        QAccessibleEvent event(child, change);
        QAccessible::updateAccessibility(&event);
    }
}
