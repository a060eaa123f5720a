/*
 * Keeps a column of radio buttons in step with one selected index. Button ids equal their places
 * in buttons_, so a check by user or program reaches Toggled with the new index, which is stored
 * before the tab stop moves and Click goes out. SetItemIndex(-1) does these steps itself, since
 * Toggled ignores unchecking.
 */
#include "platform/controls/RadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace platform {

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent), group_(new QButtonGroup(this))
{
    new QVBoxLayout(this);
    connect(group_, &QButtonGroup::idToggled, this, &TRadioGroup::Toggled);
}

void TRadioGroup::SetItems(const QStringList& items)
{
    // A deleted button leaves the layout and the button group by itself, so ids can start from 0
    // again. No Click goes out for a selection lost here.
    for (QRadioButton* button : buttons_)
        delete button;
    buttons_.clear();
    itemIndex_ = -1;
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        button->setObjectName(QStringLiteral("Item%1").arg(i));
        group_->addButton(button, i);
        layout()->addWidget(button);
        buttons_.push_back(button);
    }
    UpdateTabStop();
}

void TRadioGroup::UpdateTabStop()
{
    // The group is one tab stop: the selected button, or the first enabled one when none is.
    int stop = itemIndex_;
    // Searched only when nothing is selected; a selected button stays the stop even while
    // disabled.
    for (size_t i = 0; stop < 0 && i < buttons_.size(); ++i)
        if (buttons_[i]->isEnabled())
            stop = int(i);
    for (size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setFocusPolicy(int(i) == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

void TRadioGroup::SetItemEnabled(int index, bool enabled)
{
    if (QRadioButton* button = Button(index)) {
        button->setEnabled(enabled);
        // With nothing selected, the first enabled button may now be another one.
        UpdateTabStop();
    }
}

bool TRadioGroup::ItemEnabled(int index) const
{
    const QRadioButton* button = Button(index);
    return button && button->isEnabled();
}

QStringList TRadioGroup::Items() const
{
    QStringList items;
    for (const QRadioButton* button : buttons_)
        items << button->text();
    return items;
}

QRadioButton* TRadioGroup::Button(int index) const
{
    return index >= 0 && index < int(buttons_.size()) ? buttons_[size_t(index)] : nullptr;
}

void TRadioGroup::SetItemIndex(int index)
{
    if (index < -1 || index >= int(buttons_.size()))
        index = -1;
    // Past this test an index of -1 means that itemIndex_ names a real button, which the
    // unchecking below relies on.
    if (index == itemIndex_)
        return;
    if (index >= 0) {
        buttons_[size_t(index)]->setChecked(true); // Toggled takes it from here
        return;
    }
    // An exclusive group never unchecks its last button by itself.
    group_->setExclusive(false);
    buttons_[size_t(itemIndex_)]->setChecked(false);
    group_->setExclusive(true);
    itemIndex_ = -1;
    UpdateTabStop();
    emit Click();
}

void TRadioGroup::Toggled(int id, bool checked)
{
    // Moving from item 0 to item 2 toggles both buttons; skipping the unchecked one leaves a
    // single Click.
    if (!checked || id == itemIndex_)
        return;
    itemIndex_ = id;
    UpdateTabStop();
    emit Click();
}

} // namespace platform
