#pragma once

#include <QGroupBox>
#include <QStringList>

#include <vector>

class QButtonGroup;
class QRadioButton;

namespace platform {

// A framed column of radio buttons, one per item; the buttons are named "Item0", "Item1", ...
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TRadioGroup(QWidget* parent = nullptr);

    // Replaces the buttons; nothing is selected afterwards.
    void SetItems(const QStringList& items);
    QStringList Items() const;
    QRadioButton* Button(int index) const;

    // A disabled item is greyed and can be chosen neither by mouse nor by the arrow keys; the
    // program may still select it. SetItems enables every item.
    void SetItemEnabled(int index, bool enabled);
    bool ItemEnabled(int index) const;

    // -1 when nothing is selected.
    int ItemIndex() const { return itemIndex_; }
    void SetItemIndex(int index);

    void SetBounds(int left, int top, int width, int height) { setGeometry(left, top, width, height); }

signals:
    // Each time the selected item changes, by mouse, keyboard or program; never when the
    // selected item is selected again.
    void Click();

private:
    void Toggled(int id, bool checked);
    void UpdateTabStop();

    QButtonGroup* group_;
    std::vector<QRadioButton*> buttons_;
    int itemIndex_ = -1;
};

} // namespace platform
