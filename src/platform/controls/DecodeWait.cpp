#include "platform/controls/DecodeWait.h"

#include "platform/picture/Picture.h"

#include <QProgressDialog>
#include <QTimer>

namespace platform {

namespace {

constexpr int kTickMilliseconds = 40;

} // namespace

bool WaitForDecode(TPicture& picture, QWidget* parent)
{
    TGraphic* const graphic = picture.Graphic();
    if (!graphic)
        return true;
    graphic->StartDecode();
    if (!graphic->Decoding())
        return true;

    QProgressDialog dialog(QStringLiteral("Decoding the picture..."), QStringLiteral("Cancel"), 0, 1000, parent);
    dialog.setObjectName(QStringLiteral("DecodeProgress"));
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setMinimumDuration(0);
    bool whole = false;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &dialog, [&] {
        if (picture.Graphic() != graphic) { // the picture was replaced: nothing left to wait for
            dialog.reject();
        } else if (!graphic->Decoding()) {
            whole = true;
            dialog.accept();
        } else {
            dialog.setValue(graphic->DecodePermille());
        }
    });
    tick.start(kTickMilliseconds);
    dialog.exec();
    return whole;
}

} // namespace platform
