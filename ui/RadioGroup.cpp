/*
 * Builds a grid of radio buttons whose ids in the QButtonGroup are their positions in the list, so
 * that reading and setting the selection need no list of their own.
 */
#include "RadioGroup.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

TRadioGroup::TRadioGroup(const QString &caption, const QStringList &items, int columns,
                         QWidget *parent)
    : QGroupBox(caption, parent), buttons_(new QButtonGroup(this))
{
    auto *const grid = new QGridLayout(this);
    grid->setContentsMargins(6, 0, 6, 2);
    grid->setSpacing(0);
    for (int i = 0; i < items.size(); ++i) {
        auto *const button = new QRadioButton(items[i], this);
        buttons_->addButton(button, i);
        // With two columns, item 3 goes to row 1, column 1.
        grid->addWidget(button, i / columns, i % columns);
    }
    for (int column = 0; column < columns; ++column)
        grid->setColumnStretch(column, 1);
}

int TRadioGroup::ItemIndex() const
{
    // This is -1 while no button is checked.
    return buttons_->checkedId();
}

void TRadioGroup::SetItemIndex(int index)
{
    // An index without a button, such as -1, leaves the selection as it is.
    if (QAbstractButton *const button = buttons_->button(index))
        button->setChecked(true);
}
