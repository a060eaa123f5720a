#pragma once

#include <QByteArray>

#include <sys/types.h>

#include <cstddef>
#include <memory>

namespace platform {

// A read-only mapping of a whole regular file, its pages touched once when made. Reading the
// file again through it runs at memory speed, where read() copies each page out of the page
// cache: for a picture file of tens of megabytes that is the difference between a few
// milliseconds and a few tens at the moment the user selects it. The mapping always shows the
// file's current bytes; it is unmapped on the release thread.
class FileView {
public:
    // Maps the file at nativePath; null when it is not a regular file or cannot be mapped.
    static std::shared_ptr<const FileView> Open(const QByteArray& nativePath);
    ~FileView();
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;

    std::size_t Size() const { return size_; }

    // Whether fd is open on the file this view maps, still of the size it was mapped at.
    bool Shows(int fd) const;
    // Whether the file's bytes from offset on are those of expected from the same offset, up to
    // the end of both. False on any difference or length mismatch, and when the file shrinks
    // under the comparison (its pages past the new end are gone).
    bool Matches(const QByteArray& expected, std::size_t offset = 0) const;

private:
    FileView(const char* pages, std::size_t size, dev_t device, ino_t inode);

    const char* pages_;
    std::size_t size_;
    dev_t device_;
    ino_t inode_;
};

} // namespace platform
