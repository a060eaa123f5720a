#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// What the file list sorts by. Every order other than the name's breaks ties by name (without
// regard to case, A to Z whatever the direction), so equal keys never shuffle between listings.
enum class SortKey { Name,
    DateTaken,
    Modified,
    Size };

struct SortOrder {
    SortKey key = SortKey::Name;
    bool descending = false;
    bool operator==(const SortOrder&) const = default;
};

// An entry's key under an order other than the name's, read from the entry name in the folder
// open as folderFd. An entry that can no longer be read gives 0.
using EntryKey = std::function<std::int64_t(int folderFd, const std::string& name)>;

// The modification time (nanoseconds since the epoch) and the size in bytes.
std::int64_t ModificationTimeKey(int folderFd, const std::string& name);
std::int64_t SizeKey(int folderFd, const std::string& name);

// The key for an order: the date a photo was taken is read from the file by whoever can do so
// safely (dateTaken); without such a reader it is the modification time. Empty for the name.
EntryKey KeyFor(SortKey key, const EntryKey& dateTaken = {});

// Sorts names of the folder open as folderFd: each key is read once per entry.
void SortNames(std::vector<std::string>& names, const SortOrder& order, int folderFd, const EntryKey& key);

} // namespace platform
