#include "platform/picture/FileView.h"

#include "platform/picture/LateRelease.h"
#include "platform/picture/PictureFile.h"
#include "platform/picture/TwoHalves.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

// A file that shrinks while mapped turns reads of its lost pages into SIGBUS. Comparisons catch
// it on their own thread; any other SIGBUS goes on to the handler that was there before.
thread_local sigjmp_buf* busErrorJump = nullptr;
struct sigaction earlierBusHandler {};

void OnBusError(int signal, siginfo_t* info, void* context)
{
    if (busErrorJump)
        siglongjmp(*busErrorJump, 1);
    if (earlierBusHandler.sa_flags & SA_SIGINFO) {
        earlierBusHandler.sa_sigaction(signal, info, context);
    } else if (earlierBusHandler.sa_handler != SIG_DFL && earlierBusHandler.sa_handler != SIG_IGN) {
        earlierBusHandler.sa_handler(signal);
    } else { // delivered again once this returns, now with the default action
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigaction(SIGBUS, &fallback, nullptr);
        raise(SIGBUS);
    }
}

void CatchBusErrors()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &earlierBusHandler);
    });
}

// Sets the jump for this thread's reads in between; the fences keep the compiler from moving
// the reads out of the guarded stretch, or the store away as unused.
void Guard(sigjmp_buf* jump)
{
    std::atomic_signal_fence(std::memory_order_seq_cst);
    busErrorJump = jump;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

bool SameOrBusError(const char* mapped, const char* expected, std::size_t size)
{
    sigjmp_buf jump;
    if (sigsetjmp(jump, 1)) {
        busErrorJump = nullptr;
        return false;
    }
    Guard(&jump);
    const bool same = std::memcmp(mapped, expected, size) == 0;
    Guard(nullptr);
    return same;
}

// Reads one byte of each page.
bool TouchOrBusError(const char* pages, std::size_t size)
{
    sigjmp_buf jump;
    if (sigsetjmp(jump, 1)) {
        busErrorJump = nullptr;
        return false;
    }
    Guard(&jump);
    const std::size_t step = std::size_t(::sysconf(_SC_PAGESIZE));
    unsigned char sum = 0;
    for (std::size_t at = 0; at < size; at += step)
        sum = static_cast<unsigned char>(sum + static_cast<const volatile char*>(pages)[at]);
    Guard(nullptr);
    static_cast<void>(sum);
    return true;
}

} // namespace

std::shared_ptr<const FileView> FileView::Open(const QByteArray& nativePath)
{
    struct stat info {};
    const int fd = OpenPictureFile(nativePath, &info);
    if (fd < 0)
        return nullptr;
    void* pages = MAP_FAILED;
    if (info.st_size > 0)
        pages = ::mmap(nullptr, std::size_t(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (pages == MAP_FAILED)
        return nullptr;
    CatchBusErrors();
    std::shared_ptr<const FileView> view(
        new FileView(static_cast<const char*>(pages), std::size_t(info.st_size), info.st_dev, info.st_ino));
    // Touched once now, off the user's path: the first touch of each page costs more than
    // reading it from the page cache.
    if (!TouchOrBusError(view->pages_, view->size_))
        return nullptr;
    return view;
}

FileView::FileView(const char* pages, std::size_t size, dev_t device, ino_t inode)
    : pages_(pages), size_(size), device_(device), inode_(inode)
{
}

FileView::~FileView()
{
    void* pages = const_cast<char*>(pages_);
    const std::size_t size = size_;
    ReleaseLater([pages, size] { ::munmap(pages, size); });
}

bool FileView::Shows(int fd) const
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 && info.st_dev == device_ && info.st_ino == inode_
        && info.st_size >= 0 && std::size_t(info.st_size) == size_;
}

bool FileView::Matches(const QByteArray& expected, std::size_t offset) const
{
    if (std::size_t(expected.size()) != size_ || offset > size_)
        return false;
    const char* want = expected.constData();
    return InTwoHalves(offset, size_, size_ - offset >= std::size_t(kTwoHalvesBytes),
        [&](std::size_t from, std::size_t to) { return SameOrBusError(pages_ + from, want + from, to - from); });
}

} // namespace platform
