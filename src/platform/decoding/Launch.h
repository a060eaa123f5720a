#pragma once

// Starting and ending decoder processes: the viewer's side of their lives.

#include <QString>

#include <sys/types.h>

namespace platform::decoding {

struct Launched {
    pid_t pid = -1;
    int pidfd = -1; // readable once the process has ended
    int socket = -1; // the viewer's end of the socket pair, non-blocking
};

// Starts program with the other end of a new socket pair as its descriptor 3 (no other
// descriptor of the viewer's), and this process's id as its argument. pid -1 when it cannot.
Launched Launch(const QString& program);

// Kills the process (SIGKILL) unless it has been reaped, reaps it and closes the descriptors.
void End(Launched& process);

// The process's end once the pidfd is readable: its exit code, or 128 + the signal that ended
// it; -1 when it has not ended yet. Reaps it.
int Reap(Launched& process);

// The decoder program beside the executable in folder (by default the folder of the one that
// runs, /proc/self/exe): ../libexec/glimora/glimora-decoder (as installed), else glimora-decoder
// in the same folder (the build tree). Empty when neither is there.
QString FindDecoder(const QString& folder = {});

} // namespace platform::decoding
