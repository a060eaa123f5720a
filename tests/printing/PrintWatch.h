#pragma once

// What the print tests and benchmarks watch and make: the event loop's stalls, a print server
// that never answers, a JPEG too large to hold.

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cups/cups.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <jpeglib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testprint {

// The longest time the event loop took to answer a zero-timer while the object lived.
class StallWatch : public QObject {
public:
    StallWatch()
    {
        ping_.setInterval(0);
        QObject::connect(&ping_, &QTimer::timeout, this, [this] {
            longest_ = std::max(longest_, since_.restart());
            Look();
        });
        since_.start();
        ping_.start();
    }
    qint64 LongestMs() const { return longest_; }
    // Called at every answer: for a look at the window meanwhile.
    std::function<void()> Look = [] {};

private:
    QTimer ping_;
    QElapsedTimer since_;
    qint64 longest_ = 0;
};

// A print server that takes connections and never answers them: a socket that listens and
// never accepts, so the system completes the connections and nothing ever reads them.
class SilentServer {
public:
    explicit SilentServer(const QString& path)
    {
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (name.size() >= qsizetype(sizeof(address.sun_path)))
            qFatal("socket path too long: %s", name.constData());
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
        ::unlink(name.constData());
        socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
            || ::listen(socket_, 64) != 0)
            qFatal("cannot listen on %s", name.constData());
    }
    ~SilentServer() { ::close(socket_); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

private:
    int socket_ = -1;
};

inline void TalkTo(const QString& server)
{
    qputenv("CUPS_SERVER", QFile::encodeName(server));
    cupsSetServer(QFile::encodeName(server).constData());
}

// A baseline JPEG of width x height pixels in blocks of eight colours, written row by row so
// that no picture of that size is ever held.
inline bool WriteBigJpeg(const QString& name, int width, int height)
{
    FILE* file = std::fopen(QFile::encodeName(name).constData(), "wb");
    if (!file)
        return false;
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 75, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width) * 3);
    while (info.next_scanline < info.image_height) {
        const int y = int(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            const int colour = (x / 1500 + y / 1500) % 8;
            row[std::size_t(x) * 3] = JSAMPLE(colour & 1 ? 230 : 20);
            row[std::size_t(x) * 3 + 1] = JSAMPLE(colour & 2 ? 200 : 40);
            row[std::size_t(x) * 3 + 2] = JSAMPLE(colour & 4 ? 220 : 30);
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(file) == 0;
}

} // namespace testprint
