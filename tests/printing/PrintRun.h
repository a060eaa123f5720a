#pragma once

// Runs the print command as the window does, for tests and benchmarks: the layout dialog is
// answered once it shows, and the caller waits for the command's end.

#include "platform/controls/BitBtn.h"
#include "platform/controls/RadioGroup.h"
#include "printing/PrintCommands.h"
#include "printing/PrintForm.h"

#include <QEvent>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>

namespace testprint {

// Once the print layout dialog shows, picks the scale (index into "1/4" .. "4", -1 for none)
// and presses OK or Cancel; *shown tells whether it showed.
class DialogAnswer : public QObject {
public:
    DialogAnswer(TForm_Print& dialog, int scale, bool ok, bool* shown = nullptr)
        : QObject(&dialog), dialog_(dialog), scale_(scale), ok_(ok), shown_(shown)
    {
        if (shown_)
            *shown_ = false;
        dialog.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &dialog_ && event->type() == QEvent::Show) {
            dialog_.removeEventFilter(this);
            if (shown_)
                *shown_ = true;
            // After the showing has run its handlers.
            QTimer::singleShot(0, &dialog_, [dialog = &dialog_, scale = scale_, ok = ok_] {
                if (scale >= 0)
                    dialog->RadioGroup_Size->Button(scale)->click();
                (ok ? dialog->BitBtn1 : dialog->BitBtn2)->click();
            });
            deleteLater();
        }
        return false;
    }

private:
    TForm_Print& dialog_;
    const int scale_;
    const bool ok_;
    bool* const shown_;
};

inline void AnswerDialog(TForm_Print& dialog, int scale, bool ok, bool* shown = nullptr)
{
    new DialogAnswer(dialog, scale, ok, shown);
}

// Waits for a print command under way to end; throws what it failed with.
inline void WaitForRun(printing::TPrintRun* run, int timeoutMs = 300000)
{
    if (!run)
        return;
    QSignalSpy finished(run, &printing::TPrintRun::Finished);
    const platform::Failure result = [&] {
        platform::Failure failure;
        QObject::connect(run, &printing::TPrintRun::Finished, run, [&failure, run] { failure = run->Result(); });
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
