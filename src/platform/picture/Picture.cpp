/*
 * Loads a picture file into a graphic on the calling thread and holds the current graphic for an
 * image control. LoadPicture picks a loader by file kind, takes a matching decode ahead if there
 * is one, and otherwise reads the head before the rest; exceptions derived from std::exception
 * become a Failure in the result. TPicture passes each new graphic through SetGraphic, which
 * connects progress and applies the stored screen need before Changed goes out. Turning wraps the
 * graphic in place, so sizes and drawing go through the wrapper from then on.
 */
#include "platform/picture/Picture.h"

#include "platform/picture/DecodeAhead.h"
#include "platform/errors/ErrorReport.h"
#include "platform/picture/Graphics.h"
#include "platform/picture/LateRelease.h"
#include "platform/picture/PictureFile.h"
#include "platform/picture/PictureKind.h"
#include "platform/picture/Scheduler.h"
#include "platform/picture/TurnedGraphic.h"
#include "protocol/Sniff.h"

#include <QFileInfo>
#include <QFile>
#include <QPainter>

#include <optional>

namespace platform {

namespace {

// The formats the decoder process alone reads, by the bytes a file starts with.
bool HoldsOtherFormat(const QByteArray& prefix, bool whole)
{
    constexpr qsizetype kTelling = 16; // enough of every format's signature
    // A short prefix of a longer file is not judged yet: 10 bytes give false, unless those 10 are
    // the whole file.
    if (prefix.size() < kTelling && !whole)
        return false;
    const protocol::Format format = protocol::Sniff(
        reinterpret_cast<const unsigned char*>(prefix.constData()), std::size_t(prefix.size()), protocol::Format::Jpeg);
    // Both of these stay with the loader chosen by extension, even when the content and the
    // extension disagree.
    return format != protocol::Format::Jpeg && format != protocol::Format::Bitmap;
}

// apart: set when the file holds a picture of a type that only the decoder process reads.
std::unique_ptr<TGraphic> LoadGraphic(const QByteArray& nativePath, TDecodeAhead* ahead, const ScreenNeed& need,
    bool* apart)
{
    using Loader = std::unique_ptr<TGraphic> (*)(const QByteArray&);
    Loader load;
    // Icons and metafiles keep this probe, which answers 0 for whatever prefix it gets.
    HeaderProbe probe = [](const QByteArray&, bool) { return std::optional<std::size_t>(0); };
    const PictureKind kind = KindOfFile(nativePath);
    switch (kind) {
    case PictureKind::Bitmap:
        load = LoadBitmapGraphic;
        probe = ProbeBitmapFile;
        break;
    case PictureKind::Jpeg:
        load = LoadJpegGraphic;
        probe = ProbeJpegFile;
        break;
    case PictureKind::Icon:
        load = LoadIconGraphic;
        break;
    case PictureKind::Metafile:
        load = LoadMetafileGraphic;
        break;
    case PictureKind::Unknown:
    default:
        throw Exception(QStringLiteral("Unknown picture file extension (.%1)").arg(ExtensionOf(nativePath)),
            ErrorKind::UnknownExtension);
    }
    const bool bitmap = kind == PictureKind::Bitmap;

    // Opening and reading may stall on a slow or hung file system: that time holds no core.
    std::optional<Scheduler::Blocking> reading(std::in_place);
    // Opened before the decode ahead is asked, because Take compares the identity of the file as
    // it is now.
    PictureFile file(nativePath);
    // The same file as read ahead: its bytes are not read again.
    if (ahead && ahead->Expects(nativePath))
        if (auto ready = ahead->Take(nativePath, file.Identity(), need))
            return ready;
    // The content check runs before the probe, so a foreign format never reaches a probe written
    // for another one.
    const QByteArray& head = file.ReadHead([&probe, apart](const QByteArray& prefix, bool whole) {
        if (HoldsOtherFormat(prefix, whole)) {
            *apart = true;
            return std::optional<std::size_t>(0);
        }
        return probe(prefix, whole);
    });
    // Ends the blocking span before any decoding, which does need a core. An earlier return or a
    // throw ends it through the optional's destructor.
    reading.reset();
    if (*apart)
        return nullptr;
    // A null graphic here is no error: the whole file is then read and given to the one-argument
    // loader. The lambda refers to the local file, so it may be called only during this call.
    if (bitmap) // an uncompressed bitmap goes from the file straight into its pixels
        if (auto graphic = LoadBitmapGraphic(head, file.SizeHint(),
                [&file](char* into, qsizetype size, qint64 offset) { return file.ReadAt(into, size, offset); }))
            return graphic;
    std::optional<Scheduler::Blocking> rest(std::in_place);
    const QByteArray bytes = file.ReadAll();
    rest.reset();
    return load(bytes);
}

} // namespace

LoadResult LoadPicture(const QByteArray& nativePath, TDecodeAhead* ahead, const ScreenNeed& need)
{
    LoadResult result;
    try {
        // decodeApart is written through the pointer, which lets the caller tell a null graphic
        // meant for the decoder process from a failure.
        result.graphic = LoadGraphic(nativePath, ahead, need, &result.decodeApart);
    } catch (const std::exception& error) {
        result.failure = Failure::Of(error);
        // The report's message stays the decoder's own; the detail tells which file it was.
        result.failure.detail = FileDetail(ShownFileName(nativePath), result.failure.detail);
    }
    return result;
}

TPicture::TPicture(QObject* parent) : QObject(parent) {}

TPicture::~TPicture() = default;

void TPicture::LoadFromFile(const QString& fileName) { LoadFromFile(QFile::encodeName(fileName)); }

void TPicture::LoadFromFile(const QByteArray& nativePath)
{
    LoadResult result = LoadPicture(nativePath, ahead_, need_);
    if (result.failure)
        result.failure.Throw();
    SetGraphic(std::move(result.graphic));
}

int TPicture::Width() const { return graphic_ ? graphic_->Width() : 0; }

int TPicture::Height() const { return graphic_ ? graphic_->Height() : 0; }

void TPicture::Assign(const TPicture& source)
{
    // Without this test, assigning a picture to itself would swap its graphic for a clone and emit
    // Changed.
    if (&source == this)
        return;
    // Only the graphic is copied; this picture keeps its own need rule, which SetGraphic applies
    // to the clone.
    SetGraphic(source.graphic_ ? source.graphic_->Clone() : nullptr);
}

void TPicture::DrawStretched(QPainter& painter, const QRect& rect) const { DrawScaled(painter, rect, false); }

void TPicture::DrawScaled(QPainter& painter, const QRect& rect, bool smooth) const
{
    if (!graphic_)
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    graphic_->Draw(painter, rect);
    painter.restore();
}

void TPicture::Complete()
{
    if (graphic_)
        graphic_->Complete();
}

// The old graphic is destroyed here, so a pointer obtained from Graphic() earlier is no longer
// valid. Changed comes last, when slots already see the new size and need.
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

int TPicture::Turns() const
{
    const auto* turned = dynamic_cast<const TTurnedGraphic*>(graphic_.get());
    return turned ? turned->Turns() : 0;
}

void TPicture::Turn(int quarterTurns)
{
    if (!graphic_)
        return;
    // An existing wrapper is reused, so repeated turns add up in one layer.
    auto* turned = dynamic_cast<TTurnedGraphic*>(graphic_.get());
    if (!turned) {
        auto wrapped = std::make_unique<TTurnedGraphic>(std::move(graphic_), 0);
        turned = wrapped.get();
        graphic_ = std::move(wrapped);
        // The wrapper is a new graphic with no callback of its own; the one set before belongs to
        // the graphic inside.
        graphic_->OnProgress = [this] { emit Progress(); };
    }
    // The sum is passed on unreduced: at 1 turn, Turn(-2) hands over -1.
    turned->SetTurns(turned->Turns() + quarterTurns);
    // A quarter turn swaps the sides, so the rule is asked again: 4000 x 3000 becomes 3000 x 4000.
    if (need_)
        graphic_->SetScreenNeed(need_(QSize(graphic_->Width(), graphic_->Height())));
    emit Changed();
}

// Leaves need_ as it is, so the next graphic starts from the rule again.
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
