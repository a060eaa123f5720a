// The display's colour profile on a real X display: the root window's _ICC_PROFILE property is
// read as it is set, changed and removed while the program runs, and the image control shows a
// picture converted to it. The property is set on the shared test display, so the test holds the
// display's lock and removes what it set.
#include "app/DisplayProfile.h"
#include "platform/controls/Image.h"
#include "platform/picture/ColourProfile.h"
#include "platform/picture/JpegDecoder.h"
#include "platform/picture/Picture.h"
#include "../support/CannotRun.h"
#include "../support/IccFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstdlib>

#include <dlfcn.h>
#include <sys/socket.h>

using namespace glimora_test;

// The bytes this process receives through sockets (the X connections' replies among them): the
// calls libxcb makes come here first, and go on to the C library's.
namespace {
std::atomic<std::uint64_t> received{0};
template <class Function>
Function Next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}
} // namespace

extern "C" ssize_t recv(int fd, void* buffer, size_t length, int flags)
{
    static const auto next = Next<ssize_t (*)(int, void*, size_t, int)>("recv");
    const ssize_t got = next(fd, buffer, length, flags);
    if (got > 0)
        received.fetch_add(std::uint64_t(got));
    return got;
}

extern "C" ssize_t recvmsg(int fd, struct msghdr* message, int flags)
{
    static const auto next = Next<ssize_t (*)(int, struct msghdr*, int)>("recvmsg");
    const ssize_t got = next(fd, message, flags);
    if (got > 0)
        received.fetch_add(std::uint64_t(got));
    return got;
}

namespace {

// With only_if_exists at 0 the server creates an atom for a name it has not met, so a property can
// be set before anything else on the display has used its name. xcb allocates the reply with
// malloc and leaves it to the caller to free; a failed request comes back as XCB_ATOM_NONE.
xcb_atom_t Intern(xcb_connection_t* c, const QByteArray& name)
{
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// An untagged stream decoded as stored.
QImage Stored(const QByteArray& jpeg)
{
    platform::jpeg::Header header;
    platform::jpeg::ReadHeader(reinterpret_cast<const uchar*>(jpeg.constData()), std::size_t(jpeg.size()), &header);
    QImage out(header.width, header.height, QImage::Format_RGB32);
    platform::jpeg::Target target;
    // The decoder writes straight into the image's memory, so the row step has to be the image's
    // own bytesPerLine, and out must outlive the call.
    target.pixels = out.bits();
    target.stride = std::size_t(out.bytesPerLine());
    target.width = header.width;
    target.height = header.height;
    platform::jpeg::DecodeRows(reinterpret_cast<const uchar*>(jpeg.constData()), std::size_t(jpeg.size()), &target);
    return out;
}

} // namespace

class TestDisplayProfileX11 : public QObject {
    Q_OBJECT

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;

    // xcb counts the data in units of format bits, not in bytes: 400 bytes go out as 400 units
    // with format 8 and as 100 with format 32. The flush sends the request but does not wait for
    // the server, so a reader on another connection may see the change a little later.
    void Set(const QByteArray& name, const QByteArray& bytes, std::uint8_t format = 8)
    {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, Intern(c_, name), XCB_ATOM_CARDINAL, format,
            std::uint32_t(bytes.size() / (format / 8)), bytes.constData());
        xcb_flush(c_);
    }

    // Deleting a property that is not set is no error in X, so cleanup can remove both names
    // whichever one a test used.
    void Remove(const QByteArray& name)
    {
        xcb_delete_property(c_, root_, Intern(c_, name));
        xcb_aux_sync();
    }

    // A round trip: the server handles one connection's requests in order, so once this reply is
    // in, the requests sent before it on c_ have been carried out.
    void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    // A value of size bytes, sent in pieces that every server takes.
    void SetLarge(const QByteArray& name, qsizetype size)
    {
        const QByteArray piece(qsizetype(1) << 20, 'x');
        const xcb_atom_t atom = Intern(c_, name);
        for (qsizetype done = 0; done < size; done += piece.size())
            xcb_change_property(c_, done == 0 ? XCB_PROP_MODE_REPLACE : XCB_PROP_MODE_APPEND, root_, atom,
                XCB_ATOM_CARDINAL, 8, std::uint32_t(piece.size()), piece.constData());
        xcb_aux_sync();
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            CANNOT_RUN("no X display: start Xvfb with scripts/services start");
        // A connection of the test's own, apart from Qt's, so the changes reach the program as
        // those of another client would.
        c_ = xcb_connect(nullptr, nullptr);
        QVERIFY(c_ && !xcb_connection_has_error(c_));
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }

    // Runs after each data row too, and after a failed one; readsTheProperty relies on this, as
    // each row first checks that there is no property.
    void cleanup()
    {
        if (!c_)
            return;
        for (const char* name : {"_ICC_PROFILE", "_ICC_PROFILE_1"})
            Remove(name);
        // The destination is kept outside this object, so it is reset here for the next test.
        platform::colour::SetDisplayProfile({});
    }

    void cleanupTestCase()
    {
        if (c_)
            xcb_disconnect(c_);
    }

    // The screen number only selects the property's name, and the rows all use the one root
    // window, so the second screen's rows need no second screen.
    void readsTheProperty_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("screen");
        QTest::addColumn<bool>("read");
        QTest::newRow("first screen") << QByteArray("_ICC_PROFILE") << DisplayP3Profile() << 8 << 0 << true;
        QTest::newRow("second screen") << QByteArray("_ICC_PROFILE_1") << AdobeRgbProfile() << 8 << 1 << true;
        QTest::newRow("other screen's") << QByteArray("_ICC_PROFILE_1") << AdobeRgbProfile() << 8 << 0 << false;
        // The bytes are those of the first row, so the format alone decides that they are refused.
        QTest::newRow("32-bit data") << QByteArray("_ICC_PROFILE") << DisplayP3Profile() << 32 << 0 << false;
        // Four bytes over the cap. The expected result is empty, not the data cut off at the cap.
        QTest::newRow("beyond the cap")
            << QByteArray("_ICC_PROFILE") << QByteArray(qsizetype(platform::colour::kMaxProfileBytes) + 4, 'x') << 8
            << 0 << false;
    }

    void readsTheProperty()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, format);
        QFETCH(int, screen);
        QFETCH(bool, read);
        QVERIFY(app::ReadDisplayProfile(c_, root_, screen).isEmpty());
        // Set and the read share a connection, so the server has the property in place before it
        // answers the read; no waiting is needed.
        Set(name, bytes, std::uint8_t(format));
        QCOMPARE(app::ReadDisplayProfile(c_, root_, screen), read ? bytes : QByteArray());
    }

    // A desktop that publishes a huge value: the change is handled on the window's thread without
    // transferring it, so the window does not stall, and the display counts as sRGB.
    void hugeProfileIsNotRead()
    {
        Set("_ICC_PROFILE", DisplayP3Profile());
        app::TDisplayProfileWatch watch;
        QVERIFY(platform::colour::ScreenDestination());
        SetLarge("_ICC_PROFILE", qsizetype(64) << 20);
        QTRY_VERIFY(!platform::colour::ScreenDestination());

        // The work the event loop does for one more change of the property.
        xcb_property_notify_event_t notify{};
        notify.response_type = XCB_PROPERTY_NOTIFY;
        notify.window = root_;
        notify.atom = Intern(c_, "_ICC_PROFILE");
        notify.state = XCB_PROPERTY_NEW_VALUE;
        const std::uint64_t before = received.load();
        QElapsedTimer clock;
        clock.start();
        watch.nativeEventFilter("xcb_generic_event_t", &notify, nullptr);
        const qint64 stalled = clock.elapsed();
        QVERIFY(received.load() > before); // the length was asked for
        QCOMPARE_LT(received.load() - before, std::uint64_t(64) << 10);
        QCOMPARE_LT(stalled, 50);
        QVERIFY(!platform::colour::ScreenDestination());
    }

    // Set while the program runs, changed, removed: each applies to the next picture shown.
    void watchFollowsTheDesktopAndTheImageShowsIt()
    {
        const app::TDisplayProfileWatch watch;
        QVERIFY(!platform::colour::ScreenDestination());
        const QByteArray p3 = DisplayP3Profile();
        Set("_ICC_PROFILE", p3);
        QTRY_VERIFY(platform::colour::ScreenDestination());
        QCOMPARE(platform::colour::ScreenDestination()->Profile(), p3);

        const QImage patches = Patches({qRgb(189, 35, 35), qRgb(40, 160, 60)});
        const QByteArray jpeg = EncodeJpegWithProfile(patches, AdobeRgbProfile());
        QTemporaryDir dir;
        QFile file(dir.filePath("adobe.jpg"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(jpeg) == jpeg.size());
        file.close();
        // Each call loads the file into a new control, so no pixels converted for an earlier
        // profile can be reused from the control. If the decode does not end in time the result is
        // a null image.
        auto shown = [&] {
            platform::TImage view;
            view.SetAutoSize(true);
            view.Picture()->LoadFromFile(file.fileName());
            view.show();
            view.grab(); // the first paint starts the decode
            if (!QTest::qWaitFor([&] { return !view.Picture()->Graphic()->Decoding(); }))
                return QImage();
            return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        // The expected pixels come from the same patches encoded without a profile, so JPEG loss
        // is on both sides of the comparison and one step per channel is left for rounding.
        const QImage stored = Stored(EncodeJpegWithProfile(patches, {}));
        QCOMPARE_LE(MaxChannelDifference(shown(), Transformed(stored, AdobeRgbProfile(), p3)), 1);

        const QByteArray prophoto = ProPhotoProfile();
        Set("_ICC_PROFILE", prophoto);
        // The P3 destination is still there at first, so waiting for just any destination would
        // succeed at once; the profile's bytes show that the change has arrived.
        QTRY_VERIFY(platform::colour::ScreenDestination()
            && platform::colour::ScreenDestination()->Profile() == prophoto);
        QCOMPARE_LE(MaxChannelDifference(shown(), Transformed(stored, AdobeRgbProfile(), prophoto)), 1);

        Remove("_ICC_PROFILE");
        QTRY_VERIFY(!platform::colour::ScreenDestination());
        QCOMPARE_LE(MaxChannelDifference(shown(), Transformed(stored, AdobeRgbProfile(), {})), 1);
    }
};

int main(int argc, char** argv)
{
    // Only the X platform has the property; without a display the test case says so (and fails
    // in CI) rather than the application failing to start.
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // QApplication reads QT_QPA_PLATFORM while it is constructed, so the variable has to be set
    // before this line.
    QApplication app(argc, argv);
    TestDisplayProfileX11 test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_display_profile_x11.moc"
