/*
 * Applies sizes and centred offsets to the view through its setters; the order of those calls
 * counts, since a view with AutoSize may change size in between.
 */
#include "viewer/ViewPlacement.h"

#include "platform/controls/Image.h"

namespace viewer {

void CentreInPanel(platform::TImage& view, int panelWidth, int panelHeight)
{
    view.SetTop(CentredOffset(panelHeight, view.Height()));
    view.SetLeft(CentredOffset(panelWidth, view.Width()));
}

void ResizeView(platform::TImage& view, ViewSize size)
{
    if (view.Width() > view.Height()) {
        view.SetWidth(size.width);
        view.SetHeight(size.height);
    } else {
        view.SetHeight(size.height);
        view.SetWidth(size.width);
    }
}

} // namespace viewer
