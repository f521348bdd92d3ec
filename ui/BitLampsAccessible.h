#pragma once

#include "WatchAnalysis.h"

#include <QAccessibleWidget>

#include <array>
#include <cstddef>

class TBitLamps;

// Screen readers' view of the lamps, which one widget paints: a child per
// lamp shown, in reading order, named by its bit ("PPI 0 port A bit 7") and
// described by its state ("set, 3 rising, 2 falling"), as the text is when
// asked.
class TBitLampsAccessible : public QAccessibleWidget {
public:
    explicit TBitLampsAccessible(TBitLamps *lamps);
    ~TBitLampsAccessible() override;
    TBitLampsAccessible(const TBitLampsAccessible &) = delete;
    TBitLampsAccessible &operator=(const TBitLampsAccessible &) = delete;

    [[nodiscard]] int childCount() const override;
    [[nodiscard]] QAccessibleInterface *child(int index) const override;
    [[nodiscard]] int indexOfChild(const QAccessibleInterface *child) const override;
    [[nodiscard]] QAccessibleInterface *childAt(int x, int y) const override;

    [[nodiscard]] const TBitLamps &Lamps() const;

private:
    // Made when first asked for, registered with QAccessible, removed with this.
    mutable std::array<QAccessibleInterface *, maxEventBytes * 8> children_{};
};

// Makes TBitLampsAccessible the interface of every TBitLamps. Idempotent.
void InstallBitLampsAccessible();
