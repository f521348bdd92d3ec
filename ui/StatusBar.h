#pragma once

#include <QStatusBar>

// The window's status line: one message at a time, as QStatusBar shows it,
// except that a message too long for the line is cut visibly (an ellipsis)
// and stays whole in the line's tooltip and accessible name.
class TStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit TStatusBar(QWidget *parent = nullptr);

    // The message as the line shows it at its present width.
    [[nodiscard]] QString ShownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] QRect messageRect() const;
};
