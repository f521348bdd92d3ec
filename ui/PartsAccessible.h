#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QRect>
#include <QString>

#include <cstddef>
#include <vector>

class QWidget;

// A widget that paints parts of its own which screen readers read one by
// one (the lamps, the figures): in reading order, each with a name and a
// description, as they are when asked.
class TPaintedParts {
public:
    [[nodiscard]] virtual std::size_t PartCount() const = 0;
    [[nodiscard]] virtual QString PartName(std::size_t part) const = 0;
    [[nodiscard]] virtual QString PartDescription(std::size_t part) const = 0;
    // Where the part is, in the widget.
    [[nodiscard]] virtual QRect PartRect(std::size_t part) const = 0;

protected:
    TPaintedParts() = default;
    ~TPaintedParts() = default;
    TPaintedParts(const TPaintedParts &) = default;
    TPaintedParts &operator=(const TPaintedParts &) = default;
};

// Screen readers' view of such a widget: a child of static text per part.
class TPartsAccessible : public QAccessibleWidget {
public:
    TPartsAccessible(QWidget *widget, const TPaintedParts &parts, QAccessible::Role role);
    ~TPartsAccessible() override;
    TPartsAccessible(const TPartsAccessible &) = delete;
    TPartsAccessible &operator=(const TPartsAccessible &) = delete;

    [[nodiscard]] int childCount() const override;
    [[nodiscard]] QAccessibleInterface *child(int index) const override;
    [[nodiscard]] int indexOfChild(const QAccessibleInterface *child) const override;
    [[nodiscard]] QAccessibleInterface *childAt(int x, int y) const override;

    [[nodiscard]] const TPaintedParts &Parts() const noexcept { return parts_; }
    [[nodiscard]] QWidget &Widget() const { return *widget(); }

private:
    const TPaintedParts &parts_;
    // Made when first asked for, registered with QAccessible, removed with this.
    mutable std::vector<QAccessibleInterface *> children_;
};

// Tells screen readers, when one listens, that a part of the widget changed.
void TellScreenReaders(QWidget &widget, std::size_t part, QAccessible::Event change);
