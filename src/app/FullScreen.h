#pragma once

#include "app/StartFolder.h"
#include "viewer/PictureView.h"

#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <optional>

class TForm_Glimora;

namespace app {

// Where a step through the file list leads from row index of count rows: clamped to the list,
// or wrapping from the last row to the first; -1 for an empty list.
enum class Step { Next,
    Previous,
    First,
    Last };
int SteppedRow(Step step, int index, int count, bool wrap = false);

// The main window's fullscreen and slideshow. In fullscreen the window covers its screen and
// shows the picture panel alone on black; a picture larger than the screen is fitted whole,
// a smaller one keeps its natural size, both centred; every zoom gesture works as in the
// panel. The pointer hides after a while without movement. Leaving brings the window back
// exactly as it was, the picture's place in the panel included when the same picture is on
// view. The slideshow selects the next file of the list (the first after the last) a set
// time after each picture was shown.
class TFullScreen : public QObject {
    Q_OBJECT
public:
    static constexpr int kPointerHideMilliseconds = 2000;

    explicit TFullScreen(TForm_Glimora& form);

    bool Active() const { return active_; }
    void Enter();
    void Leave();
    void Toggle() { active_ ? Leave() : Enter(); }

    // Selects the row the step leads to, as the user's choice, so the normal selection road
    // and the work ahead serve it.
    void Go(Step step);

    void SetSlideshowSeconds(int seconds) { slideshowSeconds_ = seconds; }
    int SlideshowSeconds() const { return slideshowSeconds_; }
    bool SlideshowRunning() const { return slideshow_; }
    // Starts the slideshow (entering the fullscreen when needed) or stops it.
    void ToggleSlideshow();
    // Stops the slideshow, leaving the fullscreen when the slideshow entered it.
    void StopSlideshow();
    // Esc: the slideshow stops, else the fullscreen ends.
    void Escape();

    // After every change of the picture panel's size; true when this took the change over.
    bool PanelResized();
    // After every load's end, shown or reported.
    void LoadEnded();

signals:
    // The fullscreen was entered or left.
    void Changed(bool active);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowPointer();
    void SlideDue();
    void Realign();

    TForm_Glimora& form_;
    bool active_ = false;
    QRect normalGeometry_;
    Qt::WindowStates normalStates_;
    QPalette panelPalette_;
    QPointer<QWidget> normalFocus_;
    std::optional<viewer::TPictureView::Placement> placement_; // until the panel has its size again
    QSize normalPanel_;
    QTimer pointer_;
    QTimer slide_;
    bool slideshow_ = false;
    bool slideshowEntered_ = false;
    int slideshowSeconds_ = DefaultSlideshowSeconds;
};

} // namespace app
