/*
 * Loads the selected file while the window stays live, then decides how its picture lies over the
 * panel. Show starts a numbered load, as a scheduler job or, for kinds decoded apart, through the
 * loader; both end in Finish, which drops a result whose number is not the newest, swaps the
 * picture in, fits and centres it and replays waiting clicks. The view is sized either by ordinary
 * control bounds or by a free zoom, kept in zoom_ in device pixels and set through Apply.
 * RowsChanged chooses the neighbours to decode ahead and, during a load, leaves them for Finish to
 * hand over.
 */
#include "viewer/PictureView.h"

#include "platform/controls/Image.h"
#include "platform/controls/Panel.h"
#include "platform/errors/ErrorReport.h"
#include "platform/files/Folder.h"
#include "platform/decoding/PictureLoader.h"
#include "platform/picture/DecodeAhead.h"
#include "platform/picture/PictureKind.h"
#include "viewer/ScreenNeed.h"
#include "viewer/ViewGeometry.h"
#include "viewer/ViewPlacement.h"

#include <QCursor>
#include <QGuiApplication>

#include <algorithm>

namespace viewer {

// For example, index 4 reached from 3 in a list of 5 gives the candidates 5 and 3: without wrap
// only row 3 is left, with wrap the result is 0, 3.
QList<int> NeighbourRows(int index, int lastIndex, int count, bool wrap)
{
    QList<int> rows;
    if (index < 0 || index >= count)
        return rows;
    const int step = index >= lastIndex ? 1 : -1;
    for (int row : {index + step, index - step}) {
        // Adding count first keeps the remainder from being negative: with 5 rows, -1 becomes 4.
        if (wrap)
            row = (row + count) % count;
        // Wrapping a short list can produce the same row twice (two rows) or the selected row
        // itself (one row); both are left out.
        if (row >= 0 && row < count && row != index && !rows.contains(row))
            rows << row;
    }
    return rows;
}

TPictureView::TPictureView(platform::TImage& image, platform::TPanel& panel, bool decodeAhead, QObject* parent)
    : QObject(parent), image_(image), panel_(panel), load_(platform::LoadPicture)
{
    if (decodeAhead) {
        decodeAhead_ = std::make_unique<platform::TDecodeAhead>(this);
        decodeAhead_->setObjectName(QStringLiteral("DecodeAhead"));
        decodeAhead_->SetPrepareSpare(true);
        image_.Picture()->SetDecodeAhead(decodeAhead_.get());
    }
    busy_.setSingleShot(true);
    busy_.setInterval(kBusyCursorMilliseconds);
    connect(&busy_, &QTimer::timeout, this, [this] {
        QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
        busyShown_ = true;
    });
    UpdateScreenNeed();
}

TPictureView::~TPictureView()
{
    CancelLoad();
    loader_.reset(); // its pictures' late decodes go nowhere
    // A load that runs still uses the work ahead and delivers to this object.
    for (const platform::JobHandle& job : jobs_)
        platform::Scheduler::Shared().RunOrWait(job);
    // The image control is only referenced here and can outlive this object, so its picture must
    // let go of the work ahead before that is destroyed.
    image_.Picture()->SetDecodeAhead(nullptr);
}

void TPictureView::Show(const QByteArray& nativePath, const QString& shownName)
{
    UpdateScreenNeed(); // the window may have moved to a screen of another pixel ratio
    // A selection made while another loads keeps the zoom that one kept.
    if (!keepZoom_)
        keptZoom_.reset();
    else if (zoom_)
        keptZoom_ = zoom_;
    zoom_.reset();
    image_.SetWidth(1);
    image_.SetHeight(1);
    image_.SetAutoSize(true);

    if (job_)
        job_->Cancel();
    job_.reset();
    if (decoding_)
        loader_->Cancel();
    decoding_ = false;
    presses_.clear(); // a newer selection starts again from the picture's natural size
    // Cancelled jobs that still run stay in the list, because the destructor has to wait for them.
    std::erase_if(jobs_, [](const platform::JobHandle& job) { return job->Finished(); });
    // Each load carries its own number; raising loads_ is what makes every earlier result stale in
    // Finish.
    const quint64 load = ++loads_;
    shownName_ = shownName;
    // A bare name opens in the current folder, which may change before the picture goes.
    loadPath_ = nativePath.startsWith('/') ? nativePath : platform::NativeAbsoluteFolder(nativePath);
    // The view keeps the old picture at the size step 4 gave it meanwhile: no need to decode it larger.
    image_.Picture()->SetLoading(true);
    // A second timeout would push another override cursor, while EndWaiting takes only one off.
    if (!busyShown_)
        busy_.start();
    if (platform::DecodedApart(platform::KindOfFile(loadPath_))) {
        LoadApart(load);
        return;
    }
    // The load function and the screen need are copied here, so the worker does not read members
    // that this thread may change meanwhile.
    job_ = platform::Scheduler::Shared().Post(platform::Priority::Shown,
        [this, load, nativePath, read = load_, ahead = decodeAhead_.get(), need = need_](platform::Job&) {
            // The lambda's captures are const, but through the shared pointer Finish can still be
            // given a result to move from.
            auto result = std::make_shared<platform::LoadResult>(read(nativePath, ahead, need));
            platform::Scheduler::Deliver(this, [this, load, result] { Finish(load, std::move(*result)); });
        });
    jobs_.push_back(job_);
}

void TPictureView::LoadApart(quint64 load)
{
    // From here decoding_ takes the place of job_ in telling Loading and CancelLoad that a load
    // runs.
    decoding_ = true;
    const ViewSize device = PanelDevice();
    Loader().Load(loadPath_, QSize(device.width, device.height),
        [this, load](platform::LoadResult result) { Finish(load, std::move(result)); });
}

platform::decoding::TPictureLoader& TPictureView::Loader()
{
    // The loader is made on first use with the program set by then; a program set later does not
    // reach a loader that already exists.
    if (!loader_)
        loader_ = std::make_unique<platform::decoding::TPictureLoader>(decoderProgram_, this);
    return *loader_;
}

void TPictureView::CancelLoad()
{
    if (!job_ && !decoding_)
        return;
    if (job_)
        job_->Cancel();
    job_.reset();
    if (decoding_)
        loader_->Cancel();
    decoding_ = false;
    ++loads_; // whatever it still delivers is stale
    presses_.clear();
    EndWaiting();
}

void TPictureView::EndWaiting()
{
    busy_.stop();
    if (busyShown_) {
        QGuiApplication::restoreOverrideCursor();
        busyShown_ = false;
    }
    image_.Picture()->SetLoading(false);
}

void TPictureView::Finish(quint64 load, platform::LoadResult result)
{
    if (load != loads_)
        return; // overtaken by a newer selection, or cancelled
    job_.reset();
    decoding_ = false;
    // EndWaiting has not run yet, so the busy cursor's timing carries on across the change of
    // decoder, and the unchanged number still lets a newer selection overtake the load.
    if (result.decodeApart) {
        LoadApart(load); // the same load goes on, by the decoder
        return;
    }
    EndWaiting();
    if (result.failure) {
        // The old picture stays on view, but it is no longer the selected file's: a screen reader
        // must not announce it as the new one.
        image_.setAccessibleName({});
        image_.setAccessibleDescription({});
        platform::Guarded([&result] { result.failure.Throw(); });
    } else {
        image_.Picture()->SetGraphic(std::move(result.graphic));
        shownPath_ = loadPath_;
        emit Shown(shownName_);
        Fit();
        Centre();
        // This comes last because Fit clears zoom_ and Centre moves the view; Apply then confines
        // the kept place to the new picture's size.
        if (keptZoom_)
            Apply(*keptZoom_);
    }
    keptZoom_.reset();
    if (pendingNeighbours_) {
        SetNeighbours(*pendingNeighbours_);
        pendingNeighbours_.reset();
    }
    // The presses replay in the order they were made, each from the size the one before left.
    // After a failed load they act on the old picture.
    const QList<Qt::MouseButton> presses = std::exchange(presses_, {});
    for (const Qt::MouseButton button : presses)
        ZoomNow(button);
    emit LoadEnded();
}

// FitToPanel judges the view's present size, so the view must be at its natural size beforehand. A
// 1000 x 900 picture in a 500 x 400 panel becomes 500 x 450 along one side, still taller than the
// panel; with fitWhole_ the height limits and it becomes 444 x 400.
void TPictureView::Fit()
{
    zoom_.reset();
    const ViewSize view{image_.Width(), image_.Height()};
    const ViewSize natural{image_.Picture()->Width(), image_.Picture()->Height()};
    const ViewSize panel{panel_.Width(), panel_.Height()};
    if (const auto fitted = fitWhole_ ? FitWhole(natural, panel) : FitToPanel(view, natural, panel)) {
        image_.SetAutoSize(false);
        ResizeView(image_, *fitted);
    }
}

void TPictureView::Centre() { CentreInPanel(image_, panel_.Width(), panel_.Height()); }

void TPictureView::Zoom(Qt::MouseButton button)
{
    if (Loading())
        presses_ << button;
    else
        ZoomNow(button);
}

// Without a picture a press changes nothing but AutoSize. From a free zoom the step starts at
// the size the view shows.
void TPictureView::ZoomNow(Qt::MouseButton button)
{
    image_.SetAutoSize(false);
    const viewer::Zoom zoom = button == Qt::LeftButton ? viewer::Zoom::Enlarge : viewer::Zoom::Shrink;
    const ViewSize view = zoom_ ? BoundsSize(*zoom_, Natural(), Ratio()) : ViewSize{image_.Width(), image_.Height()};
    // A step is a fifth of the panel. In a 500 x 400 panel, a 200 x 100 view of a 1000 x 500
    // picture grows to 300 x 150; one of 420 x 210 would pass 500, so it stops at 500 x 250, and a
    // further enlargement gives no size.
    const auto size = ZoomStep(zoom, view, Natural(), {panel_.Width(), panel_.Height()});
    if (!size)
        return;
    // The view leaves its device pixel placement for ordinary bounds of the same size; the origin
    // 0, 0 is provisional, since Centre follows.
    if (zoom_) {
        zoom_.reset();
        image_.SetBounds(0, 0, view.width, view.height);
    }
    ResizeView(image_, *size);
    Centre();
}

void TPictureView::PanelResized()
{
    if (zoom_)
        Apply(*zoom_);
    else
        Centre();
    UpdateScreenNeed();
}

ViewSize TPictureView::Natural() const { return {image_.Picture()->Width(), image_.Picture()->Height()}; }

numeric::Real TPictureView::Ratio() const { return numeric::Real(panel_.devicePixelRatioF()); }

// The panel in device pixels, the unit of the free zoom: 800 x 600 at a ratio of 1.5 gives 1200 x
// 900.
ViewSize TPictureView::PanelDevice() const
{
    const double ratio = panel_.devicePixelRatioF();
    return {qRound(panel_.Width() * ratio), qRound(panel_.Height() * ratio)};
}

// Besides keeping zooms away from a running load, this keeps a side of 0 out of the divisions by
// the natural size in ZoomedFromBounds.
bool TPictureView::CanZoomFreely() const
{
    const ViewSize natural = Natural();
    return !Loading() && natural.width > 0 && natural.height > 0;
}

// Without a free zoom, one is derived from the control's bounds: a landscape picture 1600 wide,
// shown 400 wide at a ratio of 2, has the scale 400 * 2 / 1600 = 0.5, and a Left of 10 becomes x =
// 20.
Zoomed TPictureView::Current() const
{
    return zoom_ ? *zoom_
                 : ZoomedFromBounds(image_.Left(), image_.Top(), {image_.Width(), image_.Height()}, Natural(), Ratio());
}

// zoom_ keeps the confined but unrounded values, and only the rectangle given to the control is in
// whole pixels, so repeated small pans and zooms do not add up rounding errors.
void TPictureView::Apply(Zoomed zoomed)
{
    zoom_ = Confined(zoomed, Natural(), PanelDevice());
    image_.SetAutoSize(false);
    const DeviceRect placed = Placed(*zoom_, Natural());
    image_.SetDeviceView(QRect(placed.x, placed.y, placed.width, placed.height));
}

void TPictureView::ZoomAt(numeric::Real factor, QPointF at)
{
    if (!CanZoomFreely())
        return;
    const numeric::Real ratio = Ratio();
    // The point is relative to the image control, so the control's position is added before
    // scaling to device pixels. At 100 in a control at -50 with a ratio of 2, the anchor is 100;
    // doubling the scale then moves the picture's x from -100 to 100 - 200 * 2 = -300, before
    // confinement.
    const numeric::Real x = (numeric::Real(at.x()) + numeric::Real(image_.x())) * ratio;
    const numeric::Real y = (numeric::Real(at.y()) + numeric::Real(image_.y())) * ratio;
    Apply(ZoomAround(Current(), factor, x, y, FreeZoomRange(Natural(), {panel_.Width(), panel_.Height()}, ratio),
        Natural(), PanelDevice()));
}

void TPictureView::ZoomAtCentre(numeric::Real factor)
{
    if (!CanZoomFreely())
        return;
    const ViewSize panel = PanelDevice();
    // FreeZoomRange takes the panel in logical pixels along with the ratio, while ZoomAround takes
    // device pixels. A 1000 x 500 picture in a 500 x 400 panel at a ratio of 2 may shrink to 100 *
    // 2 / 1000 = 0.2.
    Apply(ZoomAround(Current(), factor, numeric::Real(panel.width) / numeric::Real(2),
        numeric::Real(panel.height) / numeric::Real(2),
        FreeZoomRange(Natural(), {panel_.Width(), panel_.Height()}, Ratio()), Natural(), panel));
}

void TPictureView::ZoomOneToOne(std::optional<QPointF> at)
{
    if (!CanZoomFreely())
        return;
    const Zoomed now = Current();
    const ViewSize natural = Natural();
    numeric::Real x, y;
    if (at) {
        x = (numeric::Real(at->x()) + numeric::Real(image_.x())) * Ratio();
        y = (numeric::Real(at->y()) + numeric::Real(image_.y())) * Ratio();
    } else {
        x = now.x + numeric::Real(natural.width) * now.scale / numeric::Real(2);
        y = now.y + numeric::Real(natural.height) * now.scale / numeric::Real(2);
    }
    // Scale 1 needs no clamping, because FreeZoomRange never puts its lower end above 1 and its
    // upper end is 16.
    Apply(ZoomedTo(now, numeric::Real(1), x, y, natural, PanelDevice()));
}

void TPictureView::Pan(QPointF delta)
{
    if (!CanZoomFreely())
        return;
    Zoomed moved = Current();
    // The delta is in logical pixels: a drag of 10 at a ratio of 1.5 moves the picture by 15
    // device pixels, and Apply stops it at the edges.
    moved.x += numeric::Real(delta.x()) * Ratio();
    moved.y += numeric::Real(delta.y()) * Ratio();
    Apply(moved);
}

void TPictureView::ZoomToFit()
{
    if (Loading())
        return;
    // Fit would leave a view that already lies within the panel as it is, so the view first
    // returns to its natural size through AutoSize.
    zoom_.reset();
    image_.SetWidth(1);
    image_.SetHeight(1);
    image_.SetAutoSize(true);
    Fit();
    Centre();
}

void TPictureView::Turn(int quarterTurns)
{
    if (!CanZoomFreely())
        return;
    image_.Picture()->Turn(quarterTurns);
    ZoomToFit();
}

TPictureView::Placement TPictureView::SavePlacement() const
{
    return {image_.geometry(), image_.AutoSize(), zoom_, shownPath_};
}

void TPictureView::RestorePlacement(const Placement& placement)
{
    if (Loading())
        return;
    if (placement.path != shownPath_) {
        ZoomToFit();
        return;
    }
    // AutoSize goes off first so that it cannot override the saved bounds, and its saved value is
    // set last because Apply switches it off.
    image_.SetAutoSize(false);
    zoom_.reset();
    const QRect& bounds = placement.bounds;
    image_.SetBounds(bounds.x(), bounds.y(), bounds.width(), bounds.height());
    if (placement.zoom)
        Apply(*placement.zoom);
    image_.SetAutoSize(placement.autoSize);
}

void TPictureView::UpdateScreenNeed()
{
    const QSize panel(panel_.Width(), panel_.Height());
    const double ratio = panel_.devicePixelRatioF();
    // By value: the loads and the work ahead apply it on their threads.
    need_ = [panel, ratio](QSize natural) { return ScreenNeedFor(natural, panel, ratio); };
    image_.Picture()->SetScreenNeed(need_);
    if (decodeAhead_)
        decodeAhead_->SetScreenNeed(need_);
}

// Needs decodeAhead_, which RowsChanged checks before it calls this or leaves a list pending for
// Finish.
void TPictureView::SetNeighbours(const QList<QByteArray>& paths)
{
    neighbours_ = paths;
    QList<QByteArray> inProcess;
    bool apart = false;
    for (const QByteArray& path : paths) {
        if (platform::DecodedApart(platform::KindOfFile(path)))
            apart = true;
        else
            inProcess << path;
    }
    decodeAhead_->SetNeighbours(inProcess);
    // The loader is not created until a neighbour needs it; once it exists it gets every new list,
    // even one with no files for it, so that its older neighbours are replaced.
    if (apart || loader_)
        Loader().SetNeighbours(paths);
}

void TPictureView::RowsChanged()
{
    if (!decodeAhead_ || !rows_.index)
        return;
    const int index = rows_.index();
    if (index < 0) {
        // A new listing: the first row is the likely first pick; its decode waits for the window.
        pendingNeighbours_.reset();
        SetNeighbours({});
        // With the work ahead as its context, the timer's call is dropped if that object goes
        // first. The rows are read again when it fires, since a selection may have been made
        // during the wait.
        QTimer::singleShot(kSettleMilliseconds, decodeAhead_.get(), [this] {
            if (rows_.index() < 0 && rows_.count() > 0) {
                SetNeighbours({rows_.path(0)});
                decodeAhead_->SetPrepareSpare(false); // once per run
            }
        });
    } else {
        QList<QByteArray> paths;
        for (const int row : NeighbourRows(index, lastIndex_, rows_.count(), wrapAhead_))
            paths << rows_.path(row);
        // The load may take the selected file's decode ahead: the old neighbours stay until it has.
        if (Loading())
            pendingNeighbours_ = paths;
        else
            SetNeighbours(paths);
    }
    // A new listing stores -1 here, so the first selection after it counts as moving down and the
    // row below comes first.
    lastIndex_ = index;
}

} // namespace viewer
