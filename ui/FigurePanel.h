#pragma once

#include "PartsAccessible.h"

#include <QStaticText>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class QAction;

// The watch view's figures, a row each: the figure's name ("Events:") and
// its value ("1234", "25.0 events/s", "90 µs", "no event yet"), new values
// each frame. Each text is laid out once, when it is set (QStaticText), so
// that a paint only draws what is laid out; a new value repaints its own
// row's value and never asks for a new layout. Screen readers get a child of
// static text per figure, named by it, its value as the description; a
// figure's context menu copies its value (from the keyboard, with the focus
// on the panel, the menu copies any figure by its name).
class TFigurePanel : public QWidget, public TPaintedParts {
    Q_OBJECT
public:
    TFigurePanel(const QStringList &names, QWidget *parent = nullptr);

    void SetValue(std::size_t figure, const QString &value);
    [[nodiscard]] QString Value(std::size_t figure) const
    {
        return figures_.at(figure).value.text();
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
        QStaticText label; // the name and a colon
        QStaticText value;
        QAction *copy = nullptr;
    };
    // The sizes, and every text laid out again, in the font.
    void makeTools();
    [[nodiscard]] QRect valueRect(std::size_t figure) const noexcept;

    std::vector<Figure> figures_;
    int nameWidth_ = 0;
    int valueWidth_ = 0;
    int rowHeight_ = 0;
};
