/*
 * Shows one dialog over work that runs on the event loop: first a picture's decode, then the steps
 * the caller reports through ShowStep. WaitForDecode does not block; the picture's signals later
 * move the bar, run the callback or end in canceled().
 */
#include "platform/controls/DecodeWait.h"

#include "platform/picture/Picture.h"

namespace platform {

TDecodeWait::TDecodeWait(QWidget* parent)
    : QProgressDialog(QStringLiteral("Decoding the picture..."), QStringLiteral("Cancel"), 0, 1000, parent)
{
    setObjectName(QStringLiteral("DecodeProgress"));
    setWindowModality(Qt::ApplicationModal);
    // Reaching the maximum of 1000 neither hides nor resets the dialog, so it lasts from one step
    // to the next.
    setAutoClose(false);
    setAutoReset(false);
    setMinimumDuration(0);
    reset(); // not shown until a step needs it
}

void TDecodeWait::WaitForDecode(TPicture& picture, const std::function<void()>& whole)
{
    TGraphic* const graphic = picture.Graphic();
    if (graphic)
        graphic->StartDecode();
    if (!graphic || !graphic->Decoding()) {
        whole();
        return;
    }
    ShowStep(QStringLiteral("Decoding the picture..."), graphic->DecodePermille());
    // The decode tells the picture of its progress, and of its end, on this thread.
    auto* const watch = new QObject(this);
    connect(&picture, &TPicture::Progress, watch, [this, graphic, watch, whole] {
        if (graphic->Decoding()) {
            setValue(graphic->DecodePermille());
            return;
        }
        // Deleting watch disconnects this lambda and may free its captures, so the callback is
        // copied out first.
        const std::function<void()> done = whole;
        delete watch;
        done();
    });
    connect(&picture, &TPicture::Changed, watch, [this, watch] {
        // watch goes before the signal: the canceled() handler below deletes it too, and is
        // disconnected with it.
        delete watch;
        emit canceled();
    });
    connect(this, &QProgressDialog::canceled, watch, [watch] { delete watch; });
}

void TDecodeWait::ShowStep(const QString& label, int permille)
{
    setLabelText(label);
    setValue(permille);
    show();
}

// Emitting the signal sends Esc down the button's path, so a pending watch is dropped as well.
void TDecodeWait::reject() { emit canceled(); }

} // namespace platform
