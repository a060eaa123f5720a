#pragma once

#include "platform/errors/ErrorReport.h"

#include <QByteArray>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class QPainter;

namespace platform {

class TDecodeAhead;

// The most device pixels the screen can ever show of a picture of the given natural size: its
// upright width and height, at most the natural ones. A picture needs no more pixels for the
// screen; an empty rule (or an invalid size) asks for all of them.
using ScreenNeed = std::function<QSize(QSize natural)>;

// One decoded (or decodable) picture of a given class: bitmap, JPEG, icon.
class TGraphic {
public:
    virtual ~TGraphic() = default;

    virtual int Width() const = 0;
    virtual int Height() const = 0;

    // The whole picture scaled to fill rect exactly: rows and columns dropped or repeated, or
    // smoothed when the painter asks for smooth pixmap transforms.
    virtual void Draw(QPainter& painter, const QRect& rect) = 0;

    // An independent copy of the same class, size and pixels.
    virtual std::unique_ptr<TGraphic> Clone() const = 0;

    // A copy for a print, in sRGB, decoded apart from this one when this one holds fewer pixels
    // than need (upright pixels; invalid: every pixel); its pixels go with it. A picture decoded
    // at its first draw decodes no more than covers need.
    virtual std::unique_ptr<TGraphic> WholeCopy(QSize /*need*/ = QSize()) const { return Clone(); }

    // The size of the pixels drawn (or being decoded): the natural size unless decoded smaller.
    virtual QSize PixelSize() const { return QSize(Width(), Height()); }

    // The device pixels the screen may show of this picture now (see ScreenNeed). A picture
    // decoded at its first draw decodes no more than that; a larger need later decodes again.
    virtual void SetScreenNeed(QSize /*need*/) {}
    // A draw on device pixels of this size (a zoom or a screen the need did not foresee): a
    // picture that holds fewer decodes again with as many, up to its natural size.
    virtual void RaiseScreenNeed(QSize /*device*/) {}

    // Brings every pixel in before a draw that must be whole (printing); throws on a fatal error.
    virtual void Complete() {}

    // Pictures decoded at their first draw: starts that decode off this thread, tells whether it
    // runs, and how far it has come (0 to 1000). Others are always whole.
    virtual void StartDecode() {}
    virtual bool Decoding() const { return false; }
    virtual int DecodePermille() const { return 1000; }

    // Called on the user-interface thread when more pixels became ready to draw.
    std::function<void()> OnProgress;
};

// What a load gives: the new graphic (null for none), or the failure it would have reported.
struct LoadResult {
    std::unique_ptr<TGraphic> graphic;
    Failure failure;
    // The file's bytes are a picture of a type that only the decoder process reads (a PNG named
    // .jpg): no graphic, no failure; the decoder's loader takes it from here.
    bool decodeApart = false;
};

// Reads a picture file, choosing the class by its extension (see KindOfFile), on the calling
// thread: any thread. A decode ahead of the same file unchanged (FileIdentity),
// covering what need asks, serves
// in place of a fresh one. Nothing is thrown: a failure comes back with its kind and message.
LoadResult LoadPicture(const QByteArray& nativePath, TDecodeAhead* ahead = nullptr, const ScreenNeed& need = {});

// The picture container of an image control.
class TPicture : public QObject {
    Q_OBJECT
public:
    explicit TPicture(QObject* parent = nullptr);
    ~TPicture() override;

    // The file goes into a new graphic that replaces the old one only when the whole load
    // succeeded; on failure the old one stays and nothing is reported but the exception. The
    // load runs on this thread (see LoadPicture); a window that must stay live meanwhile runs
    // LoadPicture as a job of the scheduler and hands the result to SetGraphic.
    void LoadFromFile(const QString& fileName);
    void LoadFromFile(const QByteArray& nativePath); // the name as the file system has it

    // Natural size in pixels, after the turn; 0 x 0 without a picture.
    int Width() const;
    int Height() const;

    // Turns the picture by quarter turns clockwise (negative: counter-clockwise) on top of its
    // own orientation: its size, its drawing and its copies follow. A new graphic comes unturned.
    // Nothing without a picture.
    void Turn(int quarterTurns);
    // The quarter turns, 0 to 3, the picture is shown turned by.
    int Turns() const;

    TGraphic* Graphic() const { return graphic_.get(); }

    // Copy: this picture becomes an independent copy of source (empty if source is empty).
    void Assign(const TPicture& source);

    // Rows and columns dropped or repeated.
    void DrawStretched(QPainter& painter, const QRect& rect) const;
    // The same, smoothed when asked.
    void DrawScaled(QPainter& painter, const QRect& rect, bool smooth) const;

    // See TGraphic::Complete.
    void Complete();

    // Takes a graphic made elsewhere (or none) as the new picture.
    void SetGraphic(std::unique_ptr<TGraphic> graphic);

    // Where loads look for pictures decoded ahead (none at first).
    void SetDecodeAhead(TDecodeAhead* ahead) { ahead_ = ahead; }

    // The rule for the device pixels the screen may show of this and every later graphic; it
    // applies to the present graphic at once (see TGraphic::SetScreenNeed).
    void SetScreenNeed(ScreenNeed need);
    // See TGraphic::RaiseScreenNeed.
    void RaiseScreenNeed(QSize device);

    // A load runs (the view may meanwhile take the old picture's size for a moment). Whoever
    // loads into this picture off its thread says so while that load runs.
    bool Loading() const { return loading_; }
    void SetLoading(bool on) { loading_ = on; }

signals:
    void Changed(); // a new graphic (or none)
    void Progress(); // more pixels of the current graphic are ready

private:
    std::unique_ptr<TGraphic> graphic_;
    TDecodeAhead* ahead_ = nullptr;
    ScreenNeed need_;
    bool loading_ = false;
};

} // namespace platform
