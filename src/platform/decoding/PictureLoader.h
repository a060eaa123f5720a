#pragma once

// The loader of the pictures that only the decoder process reads (see PictureKind.h's
// DecodedApart): the view asks for a file at the size the screen needs and gets one value back,
// the picture or its failure. The files beside the selection are decoded ahead, one at a time,
// and a load of one of them takes its pixels when the file is still the one that was read.

#include "platform/decoding/DecodedGraphic.h"
#include "platform/decoding/DecoderClient.h"
#include "platform/picture/Picture.h"
#include "platform/picture/PictureKind.h"
#include "platform/picture/PictureFile.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSize>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform::decoding {

// The decoder's format for a kind of file (protocol::Format::Jpeg for kinds read in process).
protocol::Format FormatOf(PictureKind kind);

class TPictureLoader : public QObject {
    Q_OBJECT
public:
    static constexpr int kAheadPictures = 2;
    // The neighbours must stay the same this long before their decodes start.
    static constexpr int kSettleMilliseconds = 120;

    // program: the decoder (empty: found beside the executable).
    explicit TPictureLoader(const QString& program = {}, QObject* parent = nullptr);
    ~TPictureLoader() override;

    // Starts the load of nativePath (absolute) for a screen need of need device pixels (the
    // pixels cover it where the format can decode smaller). A load under way is cancelled: its
    // answer never comes. The answer comes to done on this thread, from the event loop.
    using Answer = std::function<void(LoadResult)>;
    void Load(const QByteArray& nativePath, QSize need, Answer done);
    void Cancel();

    // The files to have ready (native absolute paths, most likely first): the decoded kinds among
    // the first kAheadPictures are decoded ahead; anything else held ahead is let go.
    void SetNeighbours(const QList<QByteArray>& paths);

    // Counts, for tests: loads served from the work ahead, decodes ahead that ended.
    int Served() const { return served_; }
    int AheadFinished() const { return aheadFinished_; }
    // The decode ahead's processes (the decoding one, the one waiting), for tests.
    const DecoderClient& AheadClient() const { return *ahead_; }
    const DecoderClient& ShownClient() const { return *shown_; }

    TRedecoder* Redecoder() { return &redecoder_; }

signals:
    void AheadReady(const QByteArray& nativePath);

private:
    struct Ahead {
        QByteArray path;
        QSize need;
        int request = 0; // while it decodes
        std::optional<DecodeResult> result;
    };
    void Answer_(const DecodeResult& result);
    void StartAhead();
    LoadResult ResultOf(const DecodeResult& result, const QByteArray& path, protocol::Format format);

    // The picture of the load that was answered at its first pixels, while its rows come.
    TDecodedGraphic* growing_ = nullptr;
    std::weak_ptr<bool> growingAlive_;
    TDecodedGraphic* Growing() const;

    std::unique_ptr<DecoderClient> shown_;
    std::unique_ptr<DecoderClient> ahead_;
    TRedecoder redecoder_;
    int loads_ = 0;
    int request_ = 0; // of the shown client's load under way
    int load_ = 0; // the load under way, 0 for none
    Answer done_;
    QByteArray path_;
    QSize need_;
    std::vector<Ahead> aheads_;
    QTimer settle_;
    int served_ = 0;
    int aheadFinished_ = 0;
};

} // namespace platform::decoding
