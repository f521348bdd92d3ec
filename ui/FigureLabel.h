#pragma once

#include "GlyphStrip.h"

#include <QLabel>

// A figure's value in the watch view ("1234", "25.0 events/s", "90 µs",
// "no event yet"): a label, as screen readers know one, whose text is drawn
// from a strip of the characters figures are written with, as a new text
// comes each frame; a text of other characters is drawn as any label's.
class TFigureLabel : public QLabel {
    Q_OBJECT
public:
    explicit TFigureLabel(QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    TGlyphStrip glyphs_;
};
