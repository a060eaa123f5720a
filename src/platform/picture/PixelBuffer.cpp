#include "platform/picture/PixelBuffer.h"

#include "platform/picture/LateRelease.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace platform {

namespace {

struct Mapping {
    void* address;
    std::size_t length;
};

// The buffer of the last picture that went away, kept for the next one of a like size: going
// from photo to photo of one camera then costs no fresh pages, whose first touch (the kernel
// zeroing them) takes longer than the decode. Its pages are lazily freed, so the system takes
// them back under memory pressure.
constexpr std::size_t kSpareMinimum = std::size_t(2) << 20;

struct SpareSlot {
    std::mutex mutex;
    Mapping mapping{nullptr, 0};
};
SpareSlot pixelSpare;
// A decoder's whole-picture work (a progressive JPEG's coefficients) has a spare of its own: it
// is many times the size of the screen's pixels, and they would keep replacing each other.
SpareSlot workspaceSpare;

std::atomic<std::size_t> mappedBytes{0}; // every buffer of ours, the spare included
std::atomic<std::size_t> fileBytes{0}; // the bytes of picture files being read or kept
std::atomic<std::size_t> peakBytes{0};

void NotePeak()
{
    const std::size_t now = mappedBytes.load() + fileBytes.load();
    std::size_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
}

void AddFileBytes(std::size_t bytes)
{
    fileBytes += bytes;
    NotePeak();
}

// Whole file buffers, each with a copy of ours that keeps it counted until it is the last one.
// QByteArray has no hook for its end: the copies are looked at on each step of the memory here,
// and one no one else holds any more is dropped (and freed) then.
struct KeptBytes {
    QByteArray bytes;
    std::size_t counted;
};
std::mutex keptMutex;
std::vector<KeptBytes> kept;
// The bytes of the last big file let go, kept for the next file of a like size: the pixels'
// spare does the same for the same reason (fresh pages cost more to touch than to read into).
// Counted in fileBytes like the files held.
KeptBytes fileSpare{QByteArray(), 0}; // under keptMutex

bool Fits(std::size_t capacity, std::size_t length) { return capacity >= length && capacity - length <= capacity / 4; }

void DropUnheldFileBytes()
{
    std::vector<KeptBytes> unheld;
    {
        std::lock_guard lock(keptMutex);
        for (auto it = kept.begin(); it != kept.end();) {
            if (it->bytes.isDetached()) {
                unheld.push_back(std::move(*it));
                it = kept.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The last holder's reads of the bytes come before it let them go: a copy made and dropped
    // here is an ordered step on the count that holder lowered, which makes its reads visible
    // (a plain fence would do the same, but the thread sanitizer cannot see fences).
    for (const KeptBytes& gone : unheld)
        QByteArray(gone.bytes).clear();
    // The last big one becomes the spare; the spare it replaces goes.
    if (!unheld.empty() && unheld.back().counted >= kSpareMinimum) {
        std::lock_guard lock(keptMutex);
        std::swap(fileSpare, unheld.back());
        if (unheld.back().bytes.isNull())
            unheld.pop_back();
    }
    // Freed by a release job (this may be the user-interface thread), and counted until then.
    for (KeptBytes& gone : unheld)
        ReleaseLater([gone = std::move(gone)]() mutable {
            gone.bytes = QByteArray();
            fileBytes -= gone.counted;
        });
}

// Every mapping, and every part of one that is unmapped, spans whole pages: the counts then
// match what the system holds, and munmap takes the tail of a trimmed buffer.
std::size_t WholePages(std::size_t length)
{
    static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    return (length + page - 1) / page * page;
}

void* MapPages(std::size_t length)
{
    void* address = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (address == MAP_FAILED)
        return nullptr;
    mappedBytes += length;
    NotePeak();
    // The first touch of fresh pages costs more than decoding into them; huge pages cut that.
    madvise(address, length, MADV_HUGEPAGE);
    return address;
}

void UnmapPages(void* address, std::size_t length)
{
    if (munmap(address, length) == 0)
        mappedBytes -= length;
}

// Makes mapping the spare; the spare it replaces is unmapped.
void KeepAsSpare(SpareSlot& slot, Mapping* mapping)
{
    madvise(mapping->address, mapping->length, MADV_FREE);
    {
        std::lock_guard lock(slot.mutex);
        std::swap(slot.mapping, *mapping);
    }
    if (mapping->address)
        UnmapPages(mapping->address, mapping->length);
    *mapping = Mapping{nullptr, 0};
}

void Unmap(void* info)
{
    auto* mapping = static_cast<Mapping*>(info);
    if (mapping->length < kSpareMinimum) {
        if (mapping->address)
            UnmapPages(mapping->address, mapping->length);
        delete mapping;
        DropUnheldFileBytes();
        return;
    }
    ReleaseLater([mapping] {
        KeepAsSpare(pixelSpare, mapping);
        delete mapping;
        DropUnheldFileBytes(); // the picture's file bytes mostly go with its pixels
    });
}

// The spare buffer when it fits length (whole pages) without wasting more than a quarter, its
// tail beyond length unmapped; it is unmapped whole otherwise, since the next picture is
// unlikely to fit it either.
void* TakeSpare(SpareSlot& slot, std::size_t length)
{
    Mapping taken{nullptr, 0};
    {
        std::lock_guard lock(slot.mutex);
        std::swap(taken, slot.mapping);
    }
    if (!taken.address)
        return nullptr;
    if (Fits(taken.length, length)) {
        if (taken.length > length)
            UnmapPages(static_cast<char*>(taken.address) + length, taken.length - length);
        return taken.address;
    }
    UnmapPages(taken.address, taken.length);
    return nullptr;
}

// The slot's spare for length as TakeSpare gives it; when there is none, once the releases asked
// for so far have run (one of them may be handing the slot its spare).
void* TakeSpareAfterReleases(SpareSlot& slot, std::size_t length)
{
    if (void* address = TakeSpare(slot, length))
        return address;
    WaitForReleases();
    return TakeSpare(slot, length);
}

std::optional<unsigned long long> ReadNumber(const std::string& path)
{
    std::ifstream file(path);
    std::string word;
    if (!(file >> word) || word.empty() || word.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt; // missing, or "max"
    return std::strtoull(word.c_str(), nullptr, 10); // saturates past the largest number
}

// What the cgroup at path and its parents up to root still let their processes take; the
// tightest level wins.
std::optional<std::size_t> LeftInTree(const std::string& root, std::string path, const char* limitFile,
    const char* usageFile)
{
    // cgroup v1 writes "no limit" as the largest page-aligned signed 64-bit number.
    constexpr unsigned long long kNoLimit = 1ull << 62;
    std::optional<std::size_t> left;
    for (;;) {
        const std::string folder = root + path;
        const auto limit = ReadNumber(folder + "/" + limitFile);
        if (limit && *limit < kNoLimit) {
            const unsigned long long used = ReadNumber(folder + "/" + usageFile).value_or(0);
            const std::size_t here = std::size_t(used < *limit ? *limit - used : 0);
            left = left ? std::min(*left, here) : here;
        }
        if (path.empty() || path == "/")
            return left;
        const auto slash = path.find_last_of('/');
        path.erase(slash == std::string::npos ? 0 : slash);
    }
}

} // namespace

std::optional<std::size_t> CgroupMemoryLeft(const std::string& root, const std::string& membership)
{
    std::ifstream file(membership);
    std::optional<std::size_t> left;
    const auto keep = [&left](std::optional<std::size_t> level) {
        if (level)
            left = left ? std::min(*left, *level) : *level;
    };
    std::string line;
    while (std::getline(file, line)) {
        // "hierarchy-ID:controller-list:cgroup-path"
        const auto first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const std::string id = line.substr(0, first), controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        if (!path.empty() && path.back() == '/')
            path.pop_back();
        if (id == "0" && controllers.empty()) {
            keep(LeftInTree(root, path, "memory.max", "memory.current"));
            keep(LeftInTree(root + "/unified", path, "memory.max", "memory.current")); // hybrid layout
        } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
            keep(LeftInTree(root + "/memory", path, "memory.limit_in_bytes", "memory.usage_in_bytes"));
        }
    }
    return left;
}

std::string CgroupRoot()
{
    const char* root = std::getenv("GLIMORA_CGROUP_ROOT");
    return root && *root ? root : "/sys/fs/cgroup";
}

std::size_t AvailableMemory()
{
    std::size_t available = 0;
    if (std::FILE* file = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        unsigned long long kib = 0;
        while (std::fgets(line, sizeof line, file)) {
            if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1)
                break;
        }
        std::fclose(file);
        available = static_cast<std::size_t>(kib) * 1024;
    }
    if (const auto left = CgroupMemoryLeft(CgroupRoot()))
        available = available ? std::min(available, *left) : *left;
    return available;
}

bool FitsPictureMemory(std::size_t pixelBytes, std::size_t fileBytes, std::size_t limit)
{
    return fileBytes <= limit && pixelBytes <= limit - fileBytes;
}

bool FitsDecodeAheadBudget(std::size_t inUse, std::size_t wanted, std::size_t available)
{
    const std::size_t quarter = available / 4;
    return inUse <= quarter && wanted <= quarter - inUse;
}

std::size_t PixelBufferLimit()
{
    const std::size_t available = AvailableMemory();
    std::size_t limit = available ? available / 2 : std::numeric_limits<std::size_t>::max();
    if (const char* lower = std::getenv("GLIMORA_MEMORY_LIMIT"))
        limit = std::min<std::size_t>(limit, std::strtoull(lower, nullptr, 10));
    return limit;
}

QImage AllocateRgb32Image(int width, int height, std::size_t fileBytes)
{
    return AllocateImage(width, height, QImage::Format_RGB32, fileBytes);
}

QImage AllocateImage(int width, int height, QImage::Format format, std::size_t fileBytes)
{
    if (width <= 0 || height <= 0)
        return QImage();
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    if (!FitsPictureMemory(stride * static_cast<std::size_t>(height), fileBytes, PixelBufferLimit()))
        throw std::bad_alloc();
    DropUnheldFileBytes();
    const std::size_t length = WholePages(stride * static_cast<std::size_t>(height));

    void* address = TakeSpareAfterReleases(pixelSpare, length);
    if (!address)
        address = MapPages(length);
    if (!address)
        throw std::bad_alloc();

    Mapping* mapping;
    try {
        mapping = new Mapping{address, length};
    } catch (...) {
        UnmapPages(address, length);
        throw;
    }
    QImage image(static_cast<uchar*>(address), width, height, static_cast<qsizetype>(stride),
        format, Unmap, mapping);
    if (image.isNull()) {
        Unmap(mapping);
        throw std::bad_alloc();
    }
    return image;
}

std::size_t PixelMemoryInUse() { return mappedBytes.load(); }

std::size_t BytesInUse()
{
    DropUnheldFileBytes(); // counted until their release has run (see WaitForReleases)
    return mappedBytes.load() + fileBytes.load();
}

std::size_t PeakBytesInUse() { return peakBytes.load(); }

void ResetPeakBytesInUse()
{
    peakBytes.store(0);
    NotePeak();
}

FileBytesLease::~FileBytesLease() { fileBytes -= counted_; }

void FileBytesLease::Update(const QByteArray& bytes)
{
    if (counted_ == 0) // a read begins: what earlier pictures let go is freed first
        DropUnheldFileBytes();
    const std::size_t now = static_cast<std::size_t>(bytes.capacity());
    if (now > counted_)
        AddFileBytes(now - counted_);
    else
        fileBytes -= counted_ - now;
    counted_ = now;
}

void FileBytesLease::Reserve(QByteArray& bytes, std::size_t size)
{
    KeptBytes taken{QByteArray(), 0};
    {
        std::lock_guard lock(keptMutex);
        if (!fileSpare.bytes.isNull() && Fits(static_cast<std::size_t>(fileSpare.bytes.capacity()), size))
            std::swap(taken, fileSpare);
    }
    if (taken.bytes.isNull()) {
        // Files of one camera differ in size a little: rounded up, the buffer may be the spare
        // for the next one.
        constexpr std::size_t kStep = std::size_t(1) << 20;
        bytes.reserve(static_cast<qsizetype>(size >= kSpareMinimum ? (size + kStep - 1) / kStep * kStep : size));
        Update(bytes);
        return;
    }
    const qsizetype have = bytes.size();
    taken.bytes.resize(have); // within its capacity
    std::memcpy(taken.bytes.data(), bytes.constData(), static_cast<std::size_t>(have));
    // The spare's count becomes this lease's in one step, and what it held so far goes.
    fileBytes -= counted_;
    counted_ = taken.counted;
    bytes = std::move(taken.bytes);
}

QByteArray FileBytesLease::Keep(QByteArray bytes)
{
    DropUnheldFileBytes();
    const std::size_t size = static_cast<std::size_t>(bytes.capacity());
    std::lock_guard lock(keptMutex);
    const bool counted = size == 0
        || std::any_of(kept.begin(), kept.end(), [&](const KeptBytes& k) { return k.bytes.constData() == bytes.constData(); });
    if (!counted) {
        kept.push_back({bytes, size});
        // Handed over in one step: the count neither dips nor doubles.
        if (size > counted_)
            AddFileBytes(size - counted_);
        else
            fileBytes -= counted_ - size;
    } else {
        fileBytes -= counted_;
    }
    counted_ = 0;
    return bytes;
}

bool PrepareSpare(std::size_t length)
{
    length = WholePages(length);
    {
        std::lock_guard lock(pixelSpare.mutex);
        if (Fits(pixelSpare.mapping.length, length))
            return false;
    }
    DropUnheldFileBytes();
    Mapping fresh{MapPages(length), length};
    if (!fresh.address)
        return false;
    // Written once so the kernel has zeroed (and the huge pages are in) before a picture needs them.
    std::memset(fresh.address, 0, length);
    KeepAsSpare(pixelSpare, &fresh);
    return true;
}

void* AllocateWorkspace(std::size_t length, bool zeroed)
{
    if (length == 0)
        return nullptr;
    DropUnheldFileBytes();
    length = WholePages(length);
    void* address = TakeSpareAfterReleases(workspaceSpare, length);
    if (address && zeroed)
        std::memset(address, 0, length);
    return address ? address : MapPages(length); // fresh pages are zero
}

void FreeWorkspace(void* address, std::size_t length)
{
    if (address)
        ReleaseLater([mapping = Mapping{address, WholePages(length)}]() mutable { KeepAsSpare(workspaceSpare, &mapping); });
}

} // namespace platform
