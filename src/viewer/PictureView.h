#pragma once

#include "platform/picture/Picture.h"
#include "platform/picture/Scheduler.h"
#include "viewer/ViewGeometry.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace platform::decoding {
class TPictureLoader;
}

namespace platform {
class TDecodeAhead;
class TImage;
class TPanel;
} // namespace platform

namespace viewer {

// The rows to decode ahead around the selected row index, most likely next first: the row in
// the direction of travel (down when the selection moved down from lastIndex or stayed, up when
// it moved up), then the one on the other side; only rows of a list of count rows. With wrap,
// the first row follows the last and the last precedes the first.
QList<int> NeighbourRows(int index, int lastIndex, int count, bool wrap = false);

// The file list as the view reads it.
struct Rows {
    std::function<int()> index; // the selected row, -1 for none
    std::function<int()> count;
    std::function<QByteArray(int row)> path; // the row's absolute native path
};

// The main window's picture view: shows the selected file in the image control over the panel,
// fitted and centred, zooms it by clicks, and keeps the files beside the selection decoded
// ahead. A file is loaded as a job of the scheduler while the window stays live; its result
// comes back on this thread. A newer selection cancels the older load, whose result, should it
// still come, is dropped. A click zoom made while a load runs acts once the load has ended, as
// if the load had been quick; one made before a newer selection has nothing left to act on.
class TPictureView : public QObject {
    Q_OBJECT
public:
    using LoadFunction = std::function<platform::LoadResult(
        const QByteArray& nativePath, platform::TDecodeAhead* ahead, const platform::ScreenNeed& need)>;

    // image lies over panel; decodeAhead switches the work ahead on.
    TPictureView(platform::TImage& image, platform::TPanel& panel, bool decodeAhead, QObject* parent = nullptr);
    // Cancels the load and waits for a load that already runs to end.
    ~TPictureView() override;

    platform::TDecodeAhead* DecodeAhead() const { return decodeAhead_.get(); }

    // A file selected: the view is brought to the natural size of the picture it still holds
    // (1 x 1, then AutoSize) and the load starts. On success the new picture replaces the old
    // one, Shown is emitted, the view is fitted and centred; on failure the error report shows
    // the load's message and nothing else changes. LoadEnded follows either.
    void Show(const QByteArray& nativePath, const QString& shownName);
    // The running load is dropped, its result never applied (nothing when none runs).
    void CancelLoad();
    bool Loading() const { return job_ != nullptr || decoding_; }
    // The absolute native path of the picture on view (empty before the first).
    QByteArray ShownPath() const { return shownPath_; }

    // A view larger than the panel is shrunk to fit it along one side (AutoSize then off).
    void Fit();
    // The centring rule: Top first, then Left.
    void Centre();
    // One click-zoom step: the left button enlarges, any other shrinks; then centred.
    void Zoom(Qt::MouseButton button);
    // The panel changed size: the view is centred again at its size; a free zoom keeps its
    // scale and place, held inside the panel.
    void PanelResized();

    // The free zoom, in device pixels of the screen, from the smallest click zoom to 16 device
    // pixels a picture pixel: by factor around a point of the view (its control coordinates),
    // or around the panel's centre; 1:1 around a point or the picture's centre; a pan by a
    // drag's delta. The picture never leaves the panel empty on a side it fills. Nothing while
    // a load runs or without a picture.
    void ZoomAt(numeric::Real factor, QPointF at);
    void ZoomAtCentre(numeric::Real factor);
    void ZoomOneToOne(std::optional<QPointF> at);
    void Pan(QPointF delta);
    // Back to the fit a selection gives.
    void ZoomToFit();
    // Turns the picture on view by quarter turns clockwise (negative: counter-clockwise) and fits
    // the turned picture as a selection would; the fit, the zoom and a print follow the turn until
    // another file is shown. Nothing while a load runs or without a picture.
    void Turn(int quarterTurns);
    bool FreeZoomed() const { return zoom_.has_value(); }

    // While on, a picture larger than the panel is fitted whole, both sides inside the panel,
    // instead of along one side; a smaller one keeps its natural size.
    void SetFitWhole(bool on) { fitWhole_ = on; }
    bool FitsWhole() const { return fitWhole_; }

    // The view's bounds, zoom and picture, to come back to later: the same picture gets them
    // again as they were, another one the fit a selection gives.
    struct Placement {
        QRect bounds;
        bool autoSize = false;
        std::optional<Zoomed> zoom;
        QByteArray path;
    };
    Placement SavePlacement() const;
    void RestorePlacement(const Placement& placement);

    // While on, a new selection keeps the free zoom's scale and place.
    void SetKeepZoom(bool on) { keepZoom_ = on; }
    bool KeepZoom() const { return keepZoom_; }

    // While on, the work ahead wraps around the list's ends, as the slideshow does.
    void SetWrapAhead(bool on) { wrapAhead_ = on; }

    // Where the neighbour policy reads the file list.
    void SetRows(Rows rows) { rows_ = std::move(rows); }
    // After every change report of the file list.
    void RowsChanged();
    // The files last handed to the work ahead.
    QList<QByteArray> Neighbours() const { return neighbours_; }

    // Hands the view and the work ahead how many device pixels the panel can show of a picture
    // (see ScreenNeedFor), after the panel's size or the screen's pixel ratio changed.
    void UpdateScreenNeed();

    // What reads a file (LoadPicture unless a test puts another in); called on a worker.
    void SetLoadFunction(LoadFunction load) { load_ = std::move(load); }

    // The loader of the files the decoder process reads (started at the first selection, after
    // the window's first paint).
    platform::decoding::TPictureLoader& Loader();
    // The decoder program that loader starts (empty: the one beside the executable).
    void SetDecoderProgram(const QString& program) { decoderProgram_ = program; }

    // Until the settling after a new listing is over, nothing is decoded ahead.
    static constexpr int kSettleMilliseconds = 500;
    // A load that has not ended after this long shows the busy cursor.
    static constexpr int kBusyCursorMilliseconds = 200;

signals:
    void Shown(const QString& shownName); // the new picture replaced the old, before the fit
    void LoadEnded(); // a load's result was shown or reported

private:
    void Finish(quint64 load, platform::LoadResult result);
    void LoadApart(quint64 load); // the newest load, through the decoder's loader
    void EndWaiting();
    void SetNeighbours(const QList<QByteArray>& paths);
    void ZoomNow(Qt::MouseButton button);
    bool CanZoomFreely() const;
    ViewSize Natural() const;
    ViewSize PanelDevice() const;
    numeric::Real Ratio() const;
    Zoomed Current() const;
    void Apply(Zoomed zoomed);

    platform::TImage& image_;
    platform::TPanel& panel_;
    std::unique_ptr<platform::TDecodeAhead> decodeAhead_; // none when switched off
    std::unique_ptr<platform::decoding::TPictureLoader> loader_;
    QString decoderProgram_;
    bool decoding_ = false; // the newest load is the loader's
    LoadFunction load_;
    platform::ScreenNeed need_;

    quint64 loads_ = 0; // the id of the newest load
    QString shownName_; // of the newest load
    QByteArray loadPath_; // of the newest load
    QByteArray shownPath_; // of the picture on view
    platform::JobHandle job_; // the newest load, while it runs
    std::vector<platform::JobHandle> jobs_; // every load that may still run
    QTimer busy_;
    bool busyShown_ = false;
    QList<Qt::MouseButton> presses_; // zoom presses made while the load runs
    std::optional<Zoomed> zoom_; // the free zoom, while the view shows one
    std::optional<Zoomed> keptZoom_; // for the picture that loads
    bool keepZoom_ = false;
    bool fitWhole_ = false;
    bool wrapAhead_ = false;

    Rows rows_;
    int lastIndex_ = -1;
    QList<QByteArray> neighbours_;
    std::optional<QList<QByteArray>> pendingNeighbours_; // handed over when the load has ended
};

} // namespace viewer
