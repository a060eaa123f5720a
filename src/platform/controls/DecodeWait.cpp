#include "platform/controls/DecodeWait.h"

#include "platform/picture/Picture.h"

#include <QProgressDialog>

namespace platform {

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
    // The decode tells the picture of its progress, and of its end, on this thread.
    QObject::connect(&picture, &TPicture::Progress, &dialog, [&] {
        if (!graphic->Decoding()) {
            whole = true;
            dialog.accept();
        } else {
            dialog.setValue(graphic->DecodePermille());
        }
    });
    // The picture was replaced: nothing left to wait for.
    QObject::connect(&picture, &TPicture::Changed, &dialog, &QProgressDialog::reject);
    dialog.exec();
    return whole;
}

} // namespace platform
