#pragma once

#include "GlyphStrip.h"

#include <QImage>
#include <QString>
#include <QWidget>

// A figure's value in the watch view ("1234", "25.0 events/s", "90 µs",
// "no event yet"), a new one each frame: its text copied from a strip of
// the characters figures are written with (a text of others drawn as any
// text) into a picture of its own, which a paint shows; no label's work for
// each new text (rich text or not, a new size, a new layout). Screen
// readers read it as static text, its value as the description.
class TFigureLabel : public QWidget {
    Q_OBJECT
public:
    explicit TFigureLabel(QWidget *parent = nullptr);

    void SetText(const QString &text);
    [[nodiscard]] const QString &Text() const noexcept { return text_; }

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void makeGlyphs();
    // The text into the picture, at the widget's size.
    void render();

    TGlyphStrip glyphs_;
    QString text_;
    QImage picture_;
    bool stale_ = true; // the picture shows another text, size or look
};
