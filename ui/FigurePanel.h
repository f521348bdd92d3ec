#pragma once

#include "GlyphStrip.h"
#include "PartsAccessible.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class QAction;

// The watch view's figures, a row each: the figure's name ("Events:") and
// its value ("1234", "25.0 events/s", "90 µs", "no event yet"), new values
// each frame. One widget shows them all from a picture of its own, where a
// new value is copied from a strip of the characters figures are written
// with (a value of others drawn as any text): a frame paints the figures
// once, with no label's work for each new text (rich text or not, a new
// size, a new layout). Screen readers get a child of static text per
// figure, named by it, its value as the description; a figure's context
// menu copies its value (from the keyboard, with the focus on the panel,
// the menu copies any figure by its name).
class TFigurePanel : public QWidget, public TPaintedParts {
    Q_OBJECT
public:
    TFigurePanel(const QStringList &names, QWidget *parent = nullptr);

    void SetValue(std::size_t figure, const QString &value);
    [[nodiscard]] const QString &Value(std::size_t figure) const
    {
        return figures_.at(figure).value;
    }
    // The context menu's action that copies the figure's value.
    [[nodiscard]] QAction *CopyAction(std::size_t figure) const { return figures_.at(figure).copy; }
    // Where a figure's row is, in the widget.
    [[nodiscard]] QRect FigureRect(std::size_t figure) const noexcept;

    [[nodiscard]] std::size_t PartCount() const override { return figures_.size(); }
    [[nodiscard]] QString PartName(std::size_t part) const override;
    [[nodiscard]] QString PartDescription(std::size_t part) const override;
    [[nodiscard]] QRect PartRect(std::size_t part) const override { return FigureRect(part); }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void changeEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Figure {
        QString name;
        QString value;
        QAction *copy = nullptr;
        bool stale = true; // the picture shows another value
    };
    // The sizes and the characters' strip, in the font and palette.
    void makeTools();
    [[nodiscard]] QRect valueRect(std::size_t figure) const noexcept;
    // The whole picture: the names, and every value.
    void render();
    void renderValue(std::size_t figure);

    std::vector<Figure> figures_;
    TGlyphStrip glyphs_;
    QImage picture_;
    bool pictureStale_ = true;
    QRect dirty_; // round the values changed since the last paint
    int nameWidth_ = 0;
    int valueWidth_ = 0;
    int rowHeight_ = 0;
};
