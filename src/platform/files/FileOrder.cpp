/*
 * Sorts the names in an open folder by name, time or size. KeyFor turns the chosen order into a
 * function that reads a number for an entry, and SortNames applies it; an empty function means
 * sorting by name alone. SortNames goes by the key function it is handed and not by order.key, so
 * the two must agree.
 */
#include "platform/files/FileOrder.h"

#include "platform/files/NameOrder.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

namespace {

bool Stat(int folderFd, const std::string& name, struct stat& status)
{
    // Flags of 0 follow links, so a link sorts by its target, and one whose target is gone fails
    // here and gets key 0.
    return ::fstatat(folderFd, name.c_str(), &status, 0) == 0;
}

} // namespace

std::int64_t ModificationTimeKey(int folderFd, const std::string& name)
{
    struct stat status {};
    if (!Stat(folderFd, name, status))
        return 0;
    // Widened before multiplying: 1700000000 s and 5 ns give 1700000000000000005, which needs 64
    // bits.
    return std::int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

std::int64_t SizeKey(int folderFd, const std::string& name)
{
    struct stat status {};
    return Stat(folderFd, name, status) ? std::int64_t(status.st_size) : 0;
}

EntryKey KeyFor(SortKey key, const EntryKey& dateTaken)
{
    switch (key) {
    case SortKey::Name:
        return {};
    case SortKey::DateTaken:
        return dateTaken ? dateTaken : EntryKey(ModificationTimeKey);
    case SortKey::Modified:
        return ModificationTimeKey;
    case SortKey::Size:
        return SizeKey;
    }
    return {};
}

void SortNames(std::vector<std::string>& names, const SortOrder& order, int folderFd, const EntryKey& key)
{
    const bool down = order.descending;
    if (!key) {
        std::sort(names.begin(), names.end(), [down](const std::string& a, const std::string& b) {
            // Descending swaps the arguments instead of negating the result, which would put equal
            // names before each other and break the ordering std::sort requires.
            return down ? SortsBeforeWithoutCase(b, a) : SortsBeforeWithoutCase(a, b);
        });
        return;
    }
    struct Entry {
        std::int64_t key;
        std::string* name;
    };
    std::vector<Entry> entries;
    entries.reserve(names.size());
    // Keys are read up front, so a file that changes during the sort cannot make comparisons
    // contradict each other. The pointers need names to stay unresized until the strings are moved
    // out.
    for (std::string& name : names)
        entries.push_back({key(folderFd, name), &name});
    std::sort(entries.begin(), entries.end(), [down](const Entry& a, const Entry& b) {
        if (a.key != b.key)
            return down ? a.key > b.key : a.key < b.key;
        // With sizes b=5, a=5 and c=9, descending gives c, a, b.
        return SortsBeforeWithoutCase(*a.name, *b.name);
    });
    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    for (const Entry& entry : entries)
        sorted.push_back(std::move(*entry.name));
    names = std::move(sorted);
}

} // namespace platform
