/*
 * Loads picture files into graphics and holds the current one for drawing. Every replacement, by
 * load or by assignment, goes through SetGraphic, which takes ownership, connects the progress
 * callback and emits Changed. Without a graphic the size is 0 by 0 and drawing does nothing.
 */
#include "platform/Picture.h"

#include "platform/ErrorReport.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>

namespace platform {

namespace {

// Placeholder graphic over QImage; the format loaders replace it.
class TQtImage final : public TGraphic {
public:
    explicit TQtImage(QImage image) : image_(std::move(image)) {}
    int Width() const override { return image_.width(); }
    int Height() const override { return image_.height(); }
    void Draw(QPainter& painter, const QRect& rect) override
    {
        if (image_.isNull())
            return;
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(rect, image_);
        painter.restore();
    }
    // QImage shares its pixels until one copy is changed, so a clone is cheap.
    std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TQtImage>(image_); }

private:
    QImage image_;
};

} // namespace

std::unique_ptr<TGraphic> LoadGraphicFromFile(const QString& fileName)
{
    const QString ext = QFileInfo(fileName).suffix();
    const QString lower = ext.toLower();
    // The suffix is tested before the file is opened, in lower case; the message shows it as
    // written.
    if (lower != QLatin1String("bmp") && lower != QLatin1String("jpg") && lower != QLatin1String("jpeg")
        && lower != QLatin1String("ico") && lower != QLatin1String("wmf") && lower != QLatin1String("emf"))
        throw Exception(QStringLiteral("Unknown picture file extension (.%1)").arg(ext));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file %1").arg(QFileInfo(fileName).fileName()));
    // An empty file counts as an empty picture, not as a failed load.
    if (file.size() == 0)
        return std::make_unique<TQtImage>(QImage());
    QImage image;
    if (!image.load(&file, nullptr))
        throw Exception(QStringLiteral("Bitmap image is not valid"));
    return std::make_unique<TQtImage>(std::move(image));
}

TPicture::TPicture(QObject* parent) : QObject(parent) {}

TPicture::~TPicture() = default;

void TPicture::LoadFromFile(const QString& fileName)
{
    // Loading finishes before the swap: when it throws, the old graphic stays and Changed is not
    // emitted.
    SetGraphic(LoadGraphicFromFile(fileName));
}

int TPicture::Width() const { return graphic_ ? graphic_->Width() : 0; }

int TPicture::Height() const { return graphic_ ? graphic_->Height() : 0; }

void TPicture::Assign(const TPicture& source)
{
    if (&source == this)
        return;
    // The clone is a separate object, so each picture owns its graphic and gets its own progress
    // signals.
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
    // Connected before Changed goes out, so a slot that calls Complete at once can already receive
    // Progress.
    if (graphic_)
        graphic_->OnProgress = [this] { emit Progress(); };
    emit Changed();
}

} // namespace platform
