#pragma once

// While it lives, file permissions bind the superuser too (CI runs the tests as root): the
// calling thread's effective rights to pass by them are dropped and given back afterwards.

#include <linux/capability.h>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

class PermissionsBind {
public:
    PermissionsBind()
    {
        if (::geteuid() != 0 || ::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~PermissionsBind()
    {
        if (dropped_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    PermissionsBind(const PermissionsBind&) = delete;
    PermissionsBind& operator=(const PermissionsBind&) = delete;

    // False when the superuser's rights could not be dropped.
    bool Binds() const { return ::geteuid() != 0 || dropped_; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
    bool dropped_ = false;
};

// The same for every thread of the process, for work a test hands to other threads (a load runs
// on the scheduler's workers): the effective user becomes "nobody" (glibc changes it in every
// thread), which passes by no permission, and root again afterwards.
class ProcessPermissionsBind {
public:
    ProcessPermissionsBind() { dropped_ = ::geteuid() == 0 && ::seteuid(kNobody) == 0; }
    ~ProcessPermissionsBind()
    {
        if (dropped_ && ::seteuid(0) != 0)
            ::abort();
    }
    ProcessPermissionsBind(const ProcessPermissionsBind&) = delete;
    ProcessPermissionsBind& operator=(const ProcessPermissionsBind&) = delete;

    bool Binds() const { return ::geteuid() != 0; }

private:
    static constexpr uid_t kNobody = 65534;
    bool dropped_ = false;
};

// For work done as "nobody" (whose group stays the superuser's): while it lives, everyone may
// read folder and pass through every folder above it (a test's temporary folders are their
// owner's only); as they were afterwards.
class ReachableByAll {
public:
    explicit ReachableByAll(std::string folder)
    {
        constexpr mode_t pass = S_IXGRP | S_IXOTH;
        for (mode_t add = pass | S_IRGRP | S_IROTH; !folder.empty(); add = pass) {
            struct stat info;
            if (::stat(folder.c_str(), &info) == 0 && (info.st_mode & add) != add
                && ::chmod(folder.c_str(), (info.st_mode & 07777) | add) == 0)
                changed_.emplace_back(folder, info.st_mode & 07777);
            const size_t slash = folder.find_last_of('/');
            folder = slash == 0 || slash == std::string::npos ? std::string() : folder.substr(0, slash);
        }
    }
    ~ReachableByAll()
    {
        for (const auto& [folder, mode] : changed_)
            ::chmod(folder.c_str(), mode);
    }
    ReachableByAll(const ReachableByAll&) = delete;
    ReachableByAll& operator=(const ReachableByAll&) = delete;

private:
    std::vector<std::pair<std::string, mode_t>> changed_;
};
