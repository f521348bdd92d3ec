#pragma once

// The keys a Windows user expects of the program's windows, on every
// platform.

#include <QObject>

class QLabel;
class QPushButton;

// The context-menu key and Shift+F10 open the context menu of the widget
// that has the keyboard focus, as a right click opens it where the mouse
// is, in every window of the program. A platform's own request from the
// keyboard (X11 sends one just before the context-menu key itself) is
// dropped, so that a press opens one menu, on every platform alike. One
// for the application, for as long as it lives.
class TMenuKeys : public QObject {
public:
    explicit TMenuKeys(QObject *parent = nullptr);
    ~TMenuKeys() override;
    TMenuKeys(const TMenuKeys &) = delete;
    TMenuKeys &operator=(const TMenuKeys &) = delete;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Return and Enter on the button, when it has the focus, press it (as the
// space bar does): the button's click.
void PressOnReturn(QPushButton &button);

// The label takes the focus by Tab, so that its context
// menu opens from the keyboard, and shows the focus in the palette's
// highlight colours while it has it.
void TakeFocusByTab(QLabel &label);
