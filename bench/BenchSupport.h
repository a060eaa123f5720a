#pragma once

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace bench {

template <class Work>
double Milliseconds(Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The floor the lists are measured against: readdir of dir, the non-hidden entries of one kind
// (DT_REG or DT_DIR, by stat only where d_type leaves it open) whose name keep accepts, sorted
// with strcasecmp.
template <class Keep>
std::vector<std::string> PlainListing(const char* dir, unsigned char type, Keep&& keep)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(dir);
    if (!d)
        return names;
    const int fd = ::dirfd(d);
    const mode_t mode = type == DT_DIR ? S_IFDIR : S_IFREG;
    while (const dirent* entry = ::readdir(d)) {
        if (entry->d_name[0] == '.')
            continue;
        const size_t length = std::strlen(entry->d_name);
        if (!keep(entry->d_name, length))
            continue;
        bool kind = entry->d_type == type;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat info;
            kind = ::fstatat(fd, entry->d_name, &info, 0) == 0 && (info.st_mode & S_IFMT) == mode;
        }
        if (kind)
            names.emplace_back(entry->d_name, length);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end(),
        [](const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) < 0; });
    return names;
}

} // namespace bench
