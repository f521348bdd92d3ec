/*
 * Moves the benchmark's windows to fixed places on the screen, in columns by x and rows of
 * rowHeight.
 */
#include "BenchWindows.h"

#include "MainUnit.h"

#include <QApplication>
#include <QWidget>

namespace {

constexpr int mainColumn = 0;
constexpr int viewColumn = 300;
constexpr int bareColumn = 1300;

constexpr int rowHeight = 340; // a main window with its frame, and room

} // namespace

void PlaceWindows(const Windows &windows)
{
    int top = 0;
    // The tops come out at 0, 340 and 680.
    for (TMainForm *window : {&windows.viewed, &windows.form, &windows.logged}) {
        window->move(mainColumn, top);
        top += rowHeight;
    }
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->inherits("TWatchView"))
            window->move(viewColumn, 0);
}

void PlaceBareReadouts(QWidget &first, QWidget &second)
{
    first.move(bareColumn, 0);
    // A caller may pass the same widget twice; it then keeps the first place.
    if (&second != &first)
        second.move(bareColumn, 2 * rowHeight);
}

void PlaceSecondWindow(QWidget &window)
{
    window.move(viewColumn, 2 * rowHeight + 100);
}
