#pragma once

// Runs the print and printer setup commands as the window does, for tests and benchmarks: the layout dialog is
// answered once it shows, and the caller waits for the command's end.

#include "platform/controls/BitBtn.h"
#include "platform/controls/RadioGroup.h"
#include "printing/PrintCommands.h"
#include "printing/PrintForm.h"

#include <QEvent>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>

#include <functional>

namespace testprint {

// Once the widget shows and its showing has run its handlers, acts on it as the user would.
class WhenShown : public QObject {
public:
    WhenShown(QWidget& widget, std::function<void()> act) : QObject(&widget), widget_(widget), act_(std::move(act))
    {
        widget.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &widget_ && event->type() == QEvent::Show) {
            widget_.removeEventFilter(this);
            QTimer::singleShot(0, &widget_, act_);
            deleteLater();
        }
        return false;
    }

private:
    QWidget& widget_;
    const std::function<void()> act_;
};

// Once the print layout dialog shows, picks the scale (index into "1/4" .. "4", -1 for none)
// and presses OK or Cancel; *shown tells whether it showed.
inline void AnswerDialog(TForm_Print& dialog, int scale, bool ok, bool* shown = nullptr)
{
    if (shown)
        *shown = false;
    new WhenShown(dialog, [dialog = &dialog, scale, ok, shown] {
        if (shown)
            *shown = true;
        if (scale >= 0)
            dialog->RadioGroup_Size->Button(scale)->click();
        (ok ? dialog->BitBtn1 : dialog->BitBtn2)->click();
    });
}

// Waits for a print or printer setup command under way to end; throws what it failed with.
template <class Run>
void WaitForRun(Run* run, int timeoutMs = 300000)
{
    if (!run)
        return;
    QSignalSpy finished(run, &Run::Finished);
    const platform::Failure result = [&] {
        platform::Failure failure;
        QObject::connect(run, &Run::Finished, run, [&failure, run] { failure = run->Result(); });
        if (!finished.wait(timeoutMs))
            failure = platform::Failure{platform::ErrorKind::General, QStringLiteral("the print did not end"), {}};
        return failure;
    }();
    if (result)
        result.Throw();
}

// The print command, returning once it has ended; throws what it failed with.
inline void RunPrint(platform::TPrinter& printer, platform::TImage& view, TForm_Print& dialog, int screenPpi,
    const printing::PictureDrawer& draw = printing::DrawPictureStretched)
{
    WaitForRun(printing::PrintCommand(printer, view, dialog, screenPpi, draw));
}

} // namespace testprint
