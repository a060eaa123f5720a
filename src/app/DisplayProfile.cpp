/*
 * Reads an ICC profile from a property of the X root window and hands it to the picture code's
 * colour module. The watch does this once when constructed and again on each change notification
 * for that property, which it sees as a native event filter on Qt's own connection. Every read
 * waits for replies from the X server, so it runs synchronously on the calling thread. Without an
 * X11 connection the watch installs nothing and never reads.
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

xcb_atom_t Atom(xcb_connection_t* connection, const QByteArray& name, bool onlyIfExists)
{
    // The reply is allocated by xcb and must be freed with free; a failed request gives null,
    // reported as no atom.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, onlyIfExists, std::uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The length is counted in units of four bytes. The property is left in place, any type is
// accepted, and the caller frees the reply.
xcb_get_property_reply_t* GetProperty(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t atom,
    std::uint32_t units)
{
    return xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, root, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, units), nullptr);
}

QByteArray ReadProperty(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t atom)
{
    if (atom == XCB_ATOM_NONE)
        return {};
    // Its length first (asking for none of it gives the whole length as what remains): a value
    // over the cap is never transferred, which for a large one would hold the window up.
    xcb_get_property_reply_t* length = GetProperty(connection, root, atom, 0);
    // A property that is not set answers with format 0, so it fails the same test as data of the
    // wrong width.
    const bool wanted = length && length->format == 8 && length->bytes_after > 0
        && length->bytes_after <= platform::colour::kMaxProfileBytes;
    const std::uint32_t total = wanted ? length->bytes_after : 0;
    std::free(length);
    if (!wanted)
        return {};
    // Rounded up to whole units: 3145 bytes need 787 units, which cover 3148. The server sends
    // only the bytes that exist.
    xcb_get_property_reply_t* reply = GetProperty(connection, root, atom, (total + 3) / 4);
    QByteArray bytes;
    // Changed meanwhile to something else: the change's own notification reads it again.
    if (reply && reply->format == 8 && reply->bytes_after == 0) {
        const int got = xcb_get_property_value_length(reply);
        if (got > 0 && std::size_t(got) <= platform::colour::kMaxProfileBytes)
            bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), got);
    }
    std::free(reply);
    return bytes;
}

} // namespace

QByteArray ReadDisplayProfile(xcb_connection_t* connection, xcb_window_t root, int screen)
{
    // Looking the name up without creating it means an unknown name yields no atom, and the read
    // returns empty at once.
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
    // Created if missing, unlike in the one-off read: a profile published later then carries this
    // same atom, and its notification can be matched.
    atom_ = Atom(connection_, IccPropertyName(0), false);
    // Changes of the root window's properties reach this client (Qt asks for them too).
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(connection_,
        xcb_get_window_attributes(connection_, root_), nullptr);
    if (attributes) {
        // Setting the mask replaces this client's whole selection on the window, so the existing
        // bits are kept; otherwise Qt would lose the events it asked for on the same connection.
        const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        std::free(attributes);
    }
    qGuiApp->installNativeEventFilter(this);
    // Reading after the events are selected leaves no gap: a change made before the read is in it,
    // and a later one sends a notification.
    Read();
}

TDisplayProfileWatch::~TDisplayProfileWatch()
{
    // The application object may already be gone when the watch is destroyed, hence the second
    // test.
    if (connection_ && qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
}

// Deleting the property notifies as well; the empty bytes then replace the earlier profile.
void TDisplayProfileWatch::Read() { platform::colour::SetDisplayProfile(ReadProperty(connection_, root_, atom_)); }

bool TDisplayProfileWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client through SendEvent; masking it lets 156 count
    // as 28, the code of PropertyNotify.
    if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
    if (notify->window == root_ && notify->atom == atom_)
        Read();
    // False even after a match, so Qt and other filters still receive the event.
    return false;
}

} // namespace app
