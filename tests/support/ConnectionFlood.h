#pragma once

// Many connections to a local socket at once, as a process of the same user might open them:
// made from a thread of its own, so the instance's loop goes on in the test's thread while the
// test waits for Done(), and held open until Close() or the end.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class TConnectionFlood {
public:
    // Raises this process's soft limit of open files to at least `needed`; false when the hard
    // limit is below it.
    static bool RaiseOpenFileLimit(rlim_t needed)
    {
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < needed)
            return false;
        if (limit.rlim_cur >= needed)
            return true;
        limit.rlim_cur = needed;
        return setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }

    TConnectionFlood(const QByteArray& socketPath, int count)
        : thread_([this, socketPath, count] {
              sockaddr_un address{};
              address.sun_family = AF_UNIX;
              qstrncpy(address.sun_path, socketPath.constData(), sizeof address.sun_path);
              const timeval bound{30, 0}; // a connect waiting for an instance that stopped accepting
              for (int i = 0; i < count; ++i) {
                  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
                  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                      close(fd);
                      break;
                  }
                  held_.push_back(fd);
              }
              done_ = true;
          })
    {
    }
    ~TConnectionFlood() { Close(); }
    TConnectionFlood(const TConnectionFlood&) = delete;
    TConnectionFlood& operator=(const TConnectionFlood&) = delete;

    bool Done() const { return done_; }

    // How many connections were made; the thread has ended once this returns.
    int Connected()
    {
        Join();
        return int(held_.size());
    }

    // Closes all of them at once.
    void Close()
    {
        Join();
        for (int fd : held_)
            close(fd);
        held_.clear();
    }

private:
    void Join()
    {
        if (thread_.joinable())
            thread_.join();
    }

    std::vector<int> held_;
    std::atomic<bool> done_ = false;
    std::thread thread_; // last: it starts once the rest is there
};
