#pragma once

#include <QFrame>

// A plain panel of the window (no caption, no bevel) that holds other
// controls; assistive tools see it as a panel, never as a window.
class TPanel : public QFrame {
    Q_OBJECT
public:
    explicit TPanel(QWidget *parent = nullptr) : QFrame(parent) { setFrameShape(QFrame::NoFrame); }
};
