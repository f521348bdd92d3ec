#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;

// A titled group of radio buttons laid out in columns, with exactly one item
// selected, read and set by position.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString &caption, const QStringList &items, int columns,
                QWidget *parent = nullptr);

    [[nodiscard]] int ItemIndex() const;
    void SetItemIndex(int index);

private:
    QButtonGroup *buttons_;
};
