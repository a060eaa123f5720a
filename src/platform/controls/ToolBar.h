#pragma once

#include <QToolButton>
#include <QWidget>

namespace platform {

class TImageList;

enum class TToolButtonStyle { tbsButton,
    tbsSeparator };

// A toolbar button: a raised button with an image of the toolbar's list and no caption, or
// a blank separator.
class TToolButton : public QToolButton {
    Q_OBJECT
public:
    explicit TToolButton(QWidget* parent = nullptr);

    TToolButtonStyle Style() const { return style_; }
    void SetStyle(TToolButtonStyle style);
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int index);
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool on) { setEnabled(on); }

    // The image from the list of the toolbar the button sits on.
    void UpdateImage();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TToolButtonStyle style_ = TToolButtonStyle::tbsButton;
    int imageIndex_ = -1;
};

// A toolbar along the top of its parent: a line along its top edge, then its controls in
// the order they were added, from left to right. Buttons are ButtonWidth x ButtonHeight,
// separators keep their own width, other controls keep their size and are centred on the
// buttons' height.
class TToolBar : public QWidget {
    Q_OBJECT
public:
    explicit TToolBar(QWidget* parent = nullptr);

    int ButtonWidth() const { return buttonWidth_; }
    int ButtonHeight() const { return buttonHeight_; }
    void SetButtonSize(int width, int height);
    TImageList* Images() const { return images_; }
    void SetImages(TImageList* images);

    void AddControl(QWidget* control);
    void Arrange();

    // Where the controls start below the top edge line.
    static constexpr int TopIndent = 2;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int buttonWidth_ = 23;
    int buttonHeight_ = 22;
    TImageList* images_ = nullptr;
    QList<QWidget*> controls_;
};

} // namespace platform
