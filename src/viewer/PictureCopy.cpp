/*
 * Puts a picture's pixels and its file reference on the clipboard, working from a separate whole
 * copy of the graphic. Copy starts that copy's decode and calls Put at once if nothing is left to
 * decode; otherwise Progress signals lead to Put when the decode ends. whole_ holds the copy only
 * during that wait.
 */
#include "viewer/PictureCopy.h"

#include "platform/errors/ErrorReport.h"
#include "platform/picture/Picture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

namespace viewer {

QMimeData* PictureMimeData(const QImage& pixels, const QString& absolutePath)
{
    auto* data = new QMimeData;
    if (!pixels.isNull())
        data->setImageData(pixels);
    const QUrl url = QUrl::fromLocalFile(absolutePath);
    data->setUrls({url});
    data->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + url.toEncoded());
    return data;
}

TPictureCopy::TPictureCopy(QObject* parent) : QObject(parent) {}

TPictureCopy::~TPictureCopy() = default;

void TPictureCopy::Copy(const platform::TPicture& shown, const QString& absolutePath)
{
    // This comes before the check, so even a call without a picture abandons an earlier copy,
    // whose signal connection goes with it.
    whole_.reset();
    if (!shown.Graphic())
        return;
    auto whole = std::make_unique<platform::TPicture>();
    whole->SetGraphic(shown.Graphic()->WholeCopy());
    path_ = absolutePath;
    platform::TGraphic* graphic = whole->Graphic();
    graphic->StartDecode();
    if (!graphic->Decoding()) {
        Put(*whole);
        return;
    }
    whole_ = std::move(whole);
    // The decode tells its picture of its progress, and of its end, on this thread.
    connect(whole_.get(), &platform::TPicture::Progress, this, [this, picture = whole_.get()] {
        // Progress can arrive many times; only the first one after decoding ends passes, because
        // whole_ is empty from then on.
        if (whole_.get() != picture || picture->Graphic()->Decoding())
            return;
        // Not deleted inside its own signal.
        whole_.release()->deleteLater();
        platform::Guarded([&] { Put(*picture); });
    });
}

void TPictureCopy::Put(platform::TPicture& whole)
{
    whole.Complete();
    QImage pixels;
    if (whole.Width() > 0 && whole.Height() > 0) {
        pixels = QImage(whole.Width(), whole.Height(), QImage::Format_ARGB32);
        // A new QImage holds uninitialised memory, which would show through the picture's
        // transparent parts.
        pixels.fill(Qt::transparent);
        QPainter painter(&pixels);
        whole.DrawStretched(painter, pixels.rect());
    }
    QGuiApplication::clipboard()->setMimeData(PictureMimeData(pixels, path_));
    emit Copied();
}

} // namespace viewer
