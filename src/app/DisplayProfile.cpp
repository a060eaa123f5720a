/*
 * Fetches the ICC profile bytes from a property of the X root window and passes them to the
 * picture code. The watch's constructor finds the connection, root window and property atom, asks
 * for property events, installs itself as a native event filter and reads once; the filter then
 * reads again on each matching event. Without an X11 connection the constructor stops early, and
 * no filter is installed.
 */
#include "app/DisplayProfile.h"

#include "platform/picture/ColourProfile.h"

#include <QGuiApplication>

#include <cstdlib>

namespace app {

QByteArray IccPropertyName(int screen)
{
    return screen == 0 ? QByteArrayLiteral("_ICC_PROFILE") : QByteArrayLiteral("_ICC_PROFILE_") + QByteArray::number(screen);
}

namespace {

// Gives XCB_ATOM_NONE when the request fails, or when onlyIfExists is set and the server does not
// know the name.
xcb_atom_t Atom(xcb_connection_t* connection, const QByteArray& name, bool onlyIfExists)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, onlyIfExists, std::uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

QByteArray ReadProperty(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t atom)
{
    if (atom == XCB_ATOM_NONE)
        return {};
    // One byte more than the cap is asked for, in 32-bit units, to tell a larger profile.
    const std::uint32_t units = std::uint32_t(platform::colour::kMaxProfileBytes / 4 + 1);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, root, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, units), nullptr);
    QByteArray bytes;
    // With a cap of 4n bytes, n + 1 units are asked for: a property of 4n + 1 to 4n + 4 bytes
    // still arrives whole, so the length is checked as well as bytes_after.
    if (reply && reply->format == 8 && reply->bytes_after == 0) {
        const int length = xcb_get_property_value_length(reply);
        if (length > 0 && std::size_t(length) <= platform::colour::kMaxProfileBytes)
            bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), length);
    }
    // The reply belongs to the caller; the bytes were copied out of it above.
    std::free(reply);
    return bytes;
}

} // namespace

QByteArray ReadDisplayProfile(xcb_connection_t* connection, xcb_window_t root, int screen)
{
    return ReadProperty(connection, root, Atom(connection, IccPropertyName(screen), true));
}

TDisplayProfileWatch::TDisplayProfileWatch()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    connection_ = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    if (!screen)
        return;
    root_ = screen->root;
    // The atom is created if missing, so that a profile first published later is recognised too.
    atom_ = Atom(connection_, IccPropertyName(0), false);
    // Changes of the root window's properties reach this client (Qt asks for them too).
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(connection_,
        xcb_get_window_attributes(connection_, root_), nullptr);
    if (attributes) {
        // The request replaces this client's whole event mask on the window, so the events already
        // selected are kept in it.
        const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        std::free(attributes);
    }
    qGuiApp->installNativeEventFilter(this);
    // Read only after the events are selected: a change made in between still brings an event.
    Read();
}

TDisplayProfileWatch::~TDisplayProfileWatch()
{
    if (connection_ && qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
}

void TDisplayProfileWatch::Read() { platform::colour::SetDisplayProfile(ReadProperty(connection_, root_, atom_)); }

bool TDisplayProfileWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client with SendEvent; it is masked off so that
    // those count too.
    if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
    if (notify->window == root_ && notify->atom == atom_)
        Read();
    // The event is only observed: false lets Qt go on handling it.
    return false;
}

} // namespace app
