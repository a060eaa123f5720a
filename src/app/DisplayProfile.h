#pragma once

// The display's colour profile as a colour-managed X desktop publishes it: the ICC profile's bytes
// in the root window's property _ICC_PROFILE (_ICC_PROFILE_n for the n-th screen, n from 1).

#include <QAbstractNativeEventFilter>
#include <QByteArray>

#include <xcb/xcb.h>

namespace app {

QByteArray IccPropertyName(int screen);

// The property's bytes on root; empty when it is not set, not 8-bit data, or larger than
// colour::kMaxProfileBytes.
QByteArray ReadDisplayProfile(xcb_connection_t* connection, xcb_window_t root, int screen = 0);

// Keeps the pictures' display profile that of the X display the program runs on (the first
// screen's): read at start and again whenever the property changes, so the next picture decoded
// takes the new one. On other platforms (Wayland) it does nothing: the display counts as sRGB.
class TDisplayProfileWatch : public QAbstractNativeEventFilter {
public:
    TDisplayProfileWatch();
    ~TDisplayProfileWatch() override;
    TDisplayProfileWatch(const TDisplayProfileWatch&) = delete;
    TDisplayProfileWatch& operator=(const TDisplayProfileWatch&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void Read();

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t atom_ = 0;
};

} // namespace app
