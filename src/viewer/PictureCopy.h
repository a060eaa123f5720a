#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QImage;
class QMimeData;

namespace platform {
class TPicture;
}

namespace viewer {

// What the clipboard holds for a copied picture: its pixels for image editors, its file as a
// URL (text/uri-list) and as a copied file for file managers (x-special/gnome-copied-files).
// A null image gives the file alone.
QMimeData* PictureMimeData(const QImage& pixels, const QString& absolutePath);

// Puts the shown picture on the clipboard at its natural size with every pixel, decoded apart
// from the view (which may hold only what the screen shows). That decode runs off this thread;
// the clipboard is filled when it is whole, and the window stays live meanwhile. A newer copy
// replaces one still decoding.
class TPictureCopy : public QObject {
    Q_OBJECT
public:
    explicit TPictureCopy(QObject* parent = nullptr);
    ~TPictureCopy() override;

    // Nothing happens for a view without a picture. A fatal decode error reaches the error report.
    void Copy(const platform::TPicture& shown, const QString& absolutePath);
    bool Copying() const { return whole_ != nullptr; }

signals:
    void Copied(); // the clipboard holds the picture

private:
    void Put(platform::TPicture& whole);

    std::unique_ptr<platform::TPicture> whole_; // while its decode runs
    QString path_;
};

} // namespace viewer
