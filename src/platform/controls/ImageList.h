#pragma once

#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QVector>

namespace platform {

// A list of equally sized images with transparency; a button shows one by its index, and
// a greyed form of it while disabled.
class TImageList : public QObject {
    Q_OBJECT
public:
    TImageList(int width, int height, QObject* parent = nullptr);

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Count() const { return static_cast<int>(images_.size()); }

    // Returns the new image's index.
    int Add(const QPixmap& image);
    QPixmap Image(int index) const;
    QIcon Icon(int index) const;

private:
    int width_;
    int height_;
    QVector<QPixmap> images_;
};

} // namespace platform
