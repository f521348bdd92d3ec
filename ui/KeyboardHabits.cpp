/*
 * Changes what certain keys and focus changes do through event filters, without subclassing the
 * widgets. TMenuKeys filters the whole application: it opens a context menu on the press of a menu
 * key and drops the platform's own keyboard request, so that one press does not open two menus.
 * The other two filters each serve one widget and are its children, so they are deleted with it.
 */
#include "KeyboardHabits.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace {

// F10 counts with Shift alone, not with Ctrl+Shift; the Menu key counts with any modifiers.
bool IsMenuKey(const QKeyEvent &key)
{
    return key.key() == Qt::Key_Menu
           || (key.key() == Qt::Key_F10 && key.modifiers() == Qt::ShiftModifier);
}

// As Qt sends a keyboard's request: at the widget's text cursor, which is
// its middle for a widget without one.
void OpenContextMenu(QWidget &widget, Qt::KeyboardModifiers modifiers)
{
    const QPoint at = widget.inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent request(QContextMenuEvent::Keyboard, at, widget.mapToGlobal(at), modifiers);
    // Handled before sendEvent returns, so the request can live on the stack. It is not
    // spontaneous, so TMenuKeys lets it through.
    QCoreApplication::sendEvent(&widget, &request);
}

class TReturnPress final : public QObject {
public:
    explicit TReturnPress(QPushButton &button) : QObject(&button), button_(button)
    {
        button.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto &key = static_cast<const QKeyEvent &>(*event);
        // The keypad's Enter carries KeypadModifier, which is therefore ignored; with Ctrl, Alt or
        // Shift the key goes on to the button as usual.
        if ((key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter)
            || (key.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        // A key held down clicks once: its repeats are eaten without a click.
        if (!key.isAutoRepeat())
            button_.click();
        return true;
    }

private:
    QPushButton &button_;
};

class TFocusShown final : public QObject {
public:
    explicit TFocusShown(QLabel &label) : QObject(&label), label_(label)
    {
        label.setFocusPolicy(Qt::TabFocus);
        label.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            const bool focused = event->type() == QEvent::FocusIn;
            // A label paints no background of its own by default; without this the highlight role
            // would not show behind the text.
            label_.setAutoFillBackground(focused);
            label_.setBackgroundRole(focused ? QPalette::Highlight : QPalette::Window);
            label_.setForegroundRole(focused ? QPalette::HighlightedText : QPalette::WindowText);
        }
        return false;
    }

private:
    QLabel &label_;
};

} // namespace

TMenuKeys::TMenuKeys(QObject *parent) : QObject(parent)
{
    QCoreApplication::instance()->installEventFilter(this);
}

TMenuKeys::~TMenuKeys()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool TMenuKeys::eventFilter(QObject *watched, QEvent *event)
{
    // Only the user's own input: not the requests sent here, nor a key
    // passed on to a parent.
    if (!event->spontaneous())
        return false;
    // Eats the keyboard's request only; one from the mouse passes.
    if (event->type() == QEvent::ContextMenu)
        return static_cast<const QContextMenuEvent &>(*event).reason()
               == QContextMenuEvent::Keyboard;
    // A key press goes to the platform window first, which is no widget; it must pass there to
    // reach one.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    const auto &key = static_cast<const QKeyEvent &>(*event);
    if (!IsMenuKey(key))
        return false;
    // The key reaches the widget with the focus (or an open menu) first.
    if (!key.isAutoRepeat())
        OpenContextMenu(*static_cast<QWidget *>(watched), key.modifiers());
    return true;
}

void PressOnReturn(QPushButton &button)
{
    // Not a leak: the button is its parent and deletes it.
    new TReturnPress(button);
}

void TakeFocusByTab(QLabel &label)
{
    new TFocusShown(label);
}
