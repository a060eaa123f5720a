#include "platform/picture/Picture.h"

#include "platform/picture/DecodeAhead.h"
#include "platform/errors/ErrorReport.h"
#include "platform/picture/Graphics.h"
#include "platform/picture/LateRelease.h"
#include "platform/picture/LiveWait.h"
#include "platform/picture/PictureFile.h"

#include <QFileInfo>
#include <QFile>
#include <QPointer>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

std::unique_ptr<TGraphic> LoadGraphicFromFile(const QByteArray& nativePath, TDecodeAhead* ahead, const ScreenNeed& need)
{
    const QString ext = QFileInfo(ShownFileName(nativePath)).suffix();
    const QString lower = ext.toLower();
    using Loader = std::unique_ptr<TGraphic> (*)(const QByteArray&);
    Loader load;
    bool bitmap = false;
    HeaderProbe probe = [](const QByteArray&, bool) { return std::optional<std::size_t>(0); };
    if (lower == QLatin1String("bmp")) {
        load = LoadBitmapGraphic;
        probe = ProbeBitmapFile;
        bitmap = true;
    } else if (lower == QLatin1String("jpg") || lower == QLatin1String("jpeg")) {
        load = LoadJpegGraphic;
        probe = ProbeJpegFile;
    } else if (lower == QLatin1String("ico")) {
        load = LoadIconGraphic;
    } else if (lower == QLatin1String("wmf") || lower == QLatin1String("emf")) {
        load = LoadMetafileGraphic;
    } else {
        throw Exception(QStringLiteral("Unknown picture file extension (.%1)").arg(ext), ErrorKind::UnknownExtension);
    }

    PictureFile file(nativePath);
    // The same file as read ahead: its bytes are not read again.
    if (ahead && ahead->Expects(nativePath))
        if (auto ready = ahead->Take(nativePath, file.Identity(), need))
            return ready;
    const QByteArray& head = file.ReadHead(probe);
    if (bitmap) // an uncompressed bitmap goes from the file straight into its pixels
        if (auto graphic = LoadBitmapGraphic(head, file.SizeHint(),
                [&file](char* into, qsizetype size, qint64 offset) { return file.ReadAt(into, size, offset); }))
            return graphic;
    return load(file.ReadAll());
}

TPicture::TPicture(QObject* parent) : QObject(parent) {}

TPicture::~TPicture() = default;

void TPicture::LoadFromFile(const QString& fileName) { LoadFromFile(QFile::encodeName(fileName)); }

void TPicture::LoadFromFile(const QByteArray& nativePath)
{
    // The window stays live while the file is read and decoded; a load started meanwhile (or the
    // picture's end) makes this one stale, and its result is dropped without a word.
    const QPointer<TPicture> self(this);
    const unsigned load = ++loads_;
    std::unique_ptr<TGraphic> graphic;
    TDecodeAhead* const ahead = ahead_;
    const ScreenNeed need = need_; // the load runs off this thread
    ++loading_;
    try {
        WaitLive([&] { graphic = LoadGraphicFromFile(nativePath, ahead, need); });
    } catch (...) {
        if (self)
            --loading_;
        throw;
    }
    if (self)
        --loading_;
    if (!self || loads_ != load)
        throw EAbort();
    SetGraphic(std::move(graphic));
}

int TPicture::Width() const { return graphic_ ? graphic_->Width() : 0; }

int TPicture::Height() const { return graphic_ ? graphic_->Height() : 0; }

void TPicture::Assign(const TPicture& source)
{
    if (&source == this)
        return;
    SetGraphic(source.graphic_ ? source.graphic_->Clone() : nullptr);
}

void TPicture::DrawStretched(QPainter& painter, const QRect& rect) const
{
    if (graphic_)
        graphic_->Draw(painter, rect);
}

void TPicture::Complete()
{
    if (graphic_)
        graphic_->Complete();
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic)
{
    graphic_ = std::move(graphic);
    if (graphic_) {
        graphic_->OnProgress = [this] { emit Progress(); };
        if (need_)
            graphic_->SetScreenNeed(need_(QSize(graphic_->Width(), graphic_->Height())));
    }
    emit Changed();
}

void TPicture::RaiseScreenNeed(QSize device)
{
    if (graphic_)
        graphic_->RaiseScreenNeed(device);
}

void TPicture::SetScreenNeed(ScreenNeed need)
{
    need_ = std::move(need);
    if (graphic_ && need_)
        graphic_->SetScreenNeed(need_(QSize(graphic_->Width(), graphic_->Height())));
}

} // namespace platform
