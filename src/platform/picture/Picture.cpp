#include "platform/picture/Picture.h"

#include "platform/picture/DecodeAhead.h"
#include "platform/ErrorReport.h"
#include "platform/picture/Graphics.h"

#include <QFileInfo>
#include <QFile>

namespace platform {

std::unique_ptr<TGraphic> LoadGraphicFromFile(const QString& fileName, TDecodeAhead* ahead)
{
    const QString ext = QFileInfo(fileName).suffix();
    const QString lower = ext.toLower();
    enum class Kind { Bitmap, Jpeg, Icon, Metafile } kind;
    if (lower == QLatin1String("bmp"))
        kind = Kind::Bitmap;
    else if (lower == QLatin1String("jpg") || lower == QLatin1String("jpeg"))
        kind = Kind::Jpeg;
    else if (lower == QLatin1String("ico"))
        kind = Kind::Icon;
    else if (lower == QLatin1String("wmf") || lower == QLatin1String("emf"))
        kind = Kind::Metafile;
    else
        throw Exception(QStringLiteral("Unknown picture file extension (.%1)").arg(ext));

    const QByteArray bytes = ReadWholeFile(fileName);
    if (ahead)
        if (auto ready = ahead->Take(fileName, bytes))
            return ready;
    switch (kind) {
    case Kind::Bitmap:
        return LoadBitmapGraphic(bytes);
    case Kind::Jpeg:
        return LoadJpegGraphic(bytes);
    case Kind::Icon:
        return LoadIconGraphic(bytes);
    case Kind::Metafile:
        return LoadMetafileGraphic(bytes);
    }
    return nullptr;
}

QByteArray ReadWholeFile(const QString& fileName)
{
    QFile file(fileName);
    const auto failed = [&] {
        return Exception(QStringLiteral("Cannot open file %1").arg(QFileInfo(fileName).fileName()));
    };
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw failed();
    if (file.isSequential()) {
        QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw failed();
        return bytes;
    }
    // One read into a buffer of the file's size: many times faster than readAll for large photos.
    QByteArray bytes(file.size(), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qint64 got = file.read(bytes.data() + done, bytes.size() - done);
        if (got < 0)
            throw failed();
        if (got == 0)
            break;
        done += got;
    }
    bytes.truncate(done);
    return bytes;
}

TPicture::TPicture(QObject* parent) : QObject(parent) {}

TPicture::~TPicture() = default;

void TPicture::LoadFromFile(const QString& fileName)
{
    SetGraphic(LoadGraphicFromFile(fileName, ahead_));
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
    if (graphic_)
        graphic_->OnProgress = [this] { emit Progress(); };
    emit Changed();
}

} // namespace platform
