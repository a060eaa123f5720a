#include "app/FullScreen.h"

#include "app/main.h"
#include "platform/controls/Align.h"
#include "platform/controls/Image.h"
#include "platform/controls/Panel.h"
#include "platform/controls/ToolBar.h"
#include "platform/navigation/FileListBox.h"

#include <QEvent>

#include <utility>

namespace app {

int SteppedRow(Step step, int index, int count, bool wrap)
{
    if (count <= 0)
        return -1;
    switch (step) {
    case Step::First:
        return 0;
    case Step::Last:
        return count - 1;
    case Step::Next:
        if (index + 1 < count)
            return index + 1;
        return wrap ? 0 : count - 1;
    case Step::Previous:
        return index > 0 ? index - 1 : 0;
    }
    return index;
}

TFullScreen::TFullScreen(TForm_Glimora& form) : QObject(&form), form_(form)
{
    pointer_.setSingleShot(true);
    pointer_.setInterval(kPointerHideMilliseconds);
    connect(&pointer_, &QTimer::timeout, this, [this] {
        if (active_)
            form_.setCursor(Qt::BlankCursor);
    });
    slide_.setSingleShot(true);
    slide_.setTimerType(Qt::PreciseTimer); // a coarse timer may fire early by a twentieth
    connect(&slide_, &QTimer::timeout, this, &TFullScreen::SlideDue);
    // The pointer's movement over the picture and the black around it.
    for (QWidget* watched : {static_cast<QWidget*>(form_.Bevel1), static_cast<QWidget*>(form_.Image1)})
        watched->installEventFilter(this);
}

void TFullScreen::Realign()
{
    if (platform::TAlignArranger* arranger = platform::TAlignArranger::Of(&form_))
        arranger->Realign();
}

void TFullScreen::Enter()
{
    if (active_)
        return;
    active_ = true;
    normalStates_ = form_.windowState();
    normalGeometry_ = form_.geometry();
    normalPanel_ = form_.Bevel1->size();
    // A picture still loading has no place yet: it gets the fit when the window is back.
    placement_ = form_.PictureView1->Loading() ? viewer::TPictureView::Placement{}
                                               : form_.PictureView1->SavePlacement();
    panelPalette_ = form_.Bevel1->palette();
    normalFocus_ = form_.focusWidget();
    form_.ToolBar1->hide();
    form_.Panel1->hide();
    form_.Bevel1->SetBevels(platform::TBevelCut::bvNone, platform::TBevelCut::bvNone, form_.Bevel1->BevelWidth());
    QPalette black = panelPalette_;
    black.setColor(QPalette::Window, Qt::black);
    form_.Bevel1->setPalette(black);
    form_.Bevel1->setAutoFillBackground(true);
    form_.PictureView1->SetFitWhole(true);
    for (QWidget* watched : {static_cast<QWidget*>(form_.Bevel1), static_cast<QWidget*>(form_.Image1)})
        watched->setMouseTracking(true);
    form_.Image1->setFocus();
    Realign();
    form_.showFullScreen();
    form_.PictureView1->ZoomToFit();
    pointer_.start();
    emit Changed(true);
}

void TFullScreen::Leave()
{
    if (!active_)
        return;
    StopSlideshow();
    if (!active_)
        return; // the slideshow had entered it and left it
    active_ = false;
    pointer_.stop();
    ShowPointer();
    form_.PictureView1->SetFitWhole(false);
    form_.Bevel1->setAutoFillBackground(false);
    form_.Bevel1->setPalette(panelPalette_);
    form_.Bevel1->SetBevels(platform::TBevelCut::bvRaised, platform::TBevelCut::bvLowered, form_.Bevel1->BevelWidth());
    form_.ToolBar1->show();
    form_.Panel1->show();
    form_.setWindowState(normalStates_);
    if (!(normalStates_ & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        form_.setGeometry(normalGeometry_);
    Realign();
    if (normalFocus_)
        normalFocus_->setFocus();
    PanelResized();
    emit Changed(false);
}

bool TFullScreen::PanelResized()
{
    if (active_) {
        form_.PictureView1->ZoomToFit();
        return true;
    }
    // Back in the window: the view's place comes back once the panel has its size again.
    if (placement_ && form_.Bevel1->size() == normalPanel_) {
        form_.PictureView1->RestorePlacement(*placement_);
        placement_.reset();
        return true;
    }
    return false;
}

void TFullScreen::Go(Step step)
{
    platform::TFileListBox& list = *form_.FileListBox1;
    const int row = SteppedRow(step, list.ItemIndex(), list.Count());
    if (row >= 0)
        list.ClickItem(row);
}

void TFullScreen::ToggleSlideshow()
{
    if (slideshow_) {
        StopSlideshow();
        return;
    }
    slideshowEntered_ = !active_;
    Enter();
    slideshow_ = true;
    form_.PictureView1->SetWrapAhead(true);
    form_.PictureView1->RowsChanged(); // the first file ready before the last is done
    if (!form_.PictureView1->Loading())
        slide_.start(slideshowSeconds_ * 1000);
}

void TFullScreen::StopSlideshow()
{
    if (!slideshow_)
        return;
    slideshow_ = false;
    slide_.stop();
    form_.PictureView1->SetWrapAhead(false);
    if (std::exchange(slideshowEntered_, false))
        Leave();
}

void TFullScreen::Escape()
{
    if (slideshow_)
        StopSlideshow();
    else
        Leave();
}

// The interval counts from the picture on view, so a slow load does not shorten the next one.
void TFullScreen::LoadEnded()
{
    if (slideshow_)
        slide_.start(slideshowSeconds_ * 1000);
}

void TFullScreen::SlideDue()
{
    platform::TFileListBox& list = *form_.FileListBox1;
    const int row = SteppedRow(Step::Next, list.ItemIndex(), list.Count(), true);
    if (row < 0 || row == list.ItemIndex()) {
        slide_.start(slideshowSeconds_ * 1000); // nothing else to show: wait for the list
        return;
    }
    list.ClickItem(row);
    if (!form_.PictureView1->Loading())
        slide_.start(slideshowSeconds_ * 1000); // the file could not be read: on to the next
}

void TFullScreen::ShowPointer()
{
    if (form_.cursor().shape() == Qt::BlankCursor)
        form_.unsetCursor();
}

bool TFullScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (active_ && event->type() == QEvent::MouseMove) {
        ShowPointer();
        pointer_.start();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace app
