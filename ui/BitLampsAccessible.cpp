/*
 * Presents the lamps that one widget paints as separate accessible children. The factory lampsFor
 * creates a TBitLampsAccessible for a TBitLamps, and that makes a LampAccessible for a place in
 * reading order when child is first asked for it. Children store no text or position: they ask the
 * widget through their parent each time, so answers follow the current frame. The parent owns them
 * and deletes them in its destructor.
 */
#include "BitLampsAccessible.h"

#include "BitLamps.h"

#include <algorithm>

namespace {

// One lamp of the lamps', by its place in reading order.
class LampAccessible : public QAccessibleInterface {
public:
    LampAccessible(const TBitLampsAccessible &lamps, std::size_t index)
        : lamps_(lamps), index_(index)
    {
    }

    [[nodiscard]] bool isValid() const override
    {
        // A child outlives the hiding of its row, so its place can lie beyond the lamps now shown;
        // text and rect then answer empty.
        return lamps_.isValid() && index_ < lamps_.Lamps().ShownCount();
    }
    // A lamp is no QObject, which is why child must register the interface with QAccessible
    // itself.
    [[nodiscard]] QObject *object() const override { return nullptr; }
    [[nodiscard]] QWindow *window() const override { return lamps_.window(); }
    [[nodiscard]] QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface *parent() const override
    {
        // Qt's signature wants a non-const pointer, while this class keeps a const reference to
        // its parent.
        return const_cast<TBitLampsAccessible *>(&lamps_);
    }
    [[nodiscard]] QAccessibleInterface *child(int) const override { return nullptr; }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    [[nodiscard]] QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        const TLamp &lamp = lamps_.Lamps().Lamp(bit());
        switch (kind) {
        case QAccessible::Name:
            return lamp.Name();
        case QAccessible::Description:
            return lamp.Description();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}
    [[nodiscard]] QRect rect() const override
    {
        if (!isValid())
            return {};
        const TBitLamps &lamps = lamps_.Lamps();
        const QRect cell = lamps.LampRect(bit());
        // Assistive tools work in screen coordinates, LampRect in those of the widget.
        return {lamps.mapToGlobal(cell.topLeft()), cell.size()};
    }
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::StaticText; }
    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        state.invisible = !isValid() || !lamps_.Lamps().isVisible();
        return state;
    }

private:
    [[nodiscard]] std::size_t bit() const noexcept { return TBitLamps::BitOfShown(index_); }

    const TBitLampsAccessible &lamps_;
    std::size_t index_;
};

QAccessibleInterface *lampsFor(const QString &className, QObject *object)
{
    if (className == QLatin1String("TBitLamps") && object != nullptr && object->isWidgetType())
        return new TBitLampsAccessible(static_cast<TBitLamps *>(object));
    return nullptr;
}

} // namespace

TBitLampsAccessible::TBitLampsAccessible(TBitLamps *lamps)
    : QAccessibleWidget(lamps, QAccessible::Grouping)
{
}

TBitLampsAccessible::~TBitLampsAccessible()
{
    // Deleting by id also removes the entry from QAccessible's cache, where a plain delete would
    // leave a dangling pointer. Slots never asked for are null.
    for (QAccessibleInterface *const child : children_)
        if (child != nullptr)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(child));
}

const TBitLamps &TBitLampsAccessible::Lamps() const
{
    return *static_cast<const TBitLamps *>(widget());
}

int TBitLampsAccessible::childCount() const
{
    return static_cast<int>(Lamps().ShownCount());
}

QAccessibleInterface *TBitLampsAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    // A reference to the slot, so that the new interface is kept and later calls return the same
    // one. Slots of rows hidden since are kept for when those rows return.
    QAccessibleInterface *&child = children_.at(static_cast<std::size_t>(index));
    if (child == nullptr) {
        child = new LampAccessible(*this, static_cast<std::size_t>(index));
        QAccessible::registerAccessibleInterface(child);
    }
    return child;
}

int TBitLampsAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const auto found = std::find(children_.begin(), children_.end(), child);
    const auto index = static_cast<int>(found - children_.begin());
    // Children beyond the shown lamps count as absent: with 3 rows childCount is 24, so the child
    // in slot 30 gives -1.
    return found != children_.end() && index < childCount() ? index : -1;
}

QAccessibleInterface *TBitLampsAccessible::childAt(int x, int y) const
{
    // Qt passes screen coordinates; a point in a gap or over a label finds no child.
    const QPoint at = Lamps().mapFromGlobal(QPoint(x, y));
    for (std::size_t index = 0; index < Lamps().ShownCount(); ++index)
        if (Lamps().LampRect(TBitLamps::BitOfShown(index)).contains(at))
            return child(static_cast<int>(index));
    return nullptr;
}

void InstallBitLampsAccessible()
{
    static const bool installed = [] {
        QAccessible::installFactory(lampsFor);
        return true;
    }();
    (void)installed;
}
