/* Preloaded into the program by tests: a read of the regular file named STALL_READS_NAME never
 * returns, as a read from a hung network mount. The thread blocks in a read of a pipe that is
 * never written; STALL_READS_NOTICE (a path) is created when the first read stalls, so the
 * test knows the worker is stuck. Every other read goes on as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static ssize_t (*RealRead(void))(int, void*, size_t)
{
    static ssize_t (*real)(int, void*, size_t);
    if (!real)
        real = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    return real;
}

static int Stalls(int fd)
{
    const char* name = getenv("STALL_READS_NAME");
    struct stat info;
    if (!name || !*name || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return 0;
    path[length] = '\0';
    const char* slash = strrchr(path, '/');
    return strcmp(slash ? slash + 1 : path, name) == 0;
}

static void Stall(void)
{
    const char* notice = getenv("STALL_READS_NOTICE");
    if (notice && *notice) {
        const int fd = open(notice, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            close(fd);
    }
    int ends[2];
    if (pipe(ends) != 0)
        abort();
    char byte;
    for (;;)
        RealRead()(ends[0], &byte, 1);
}

ssize_t read(int fd, void* buffer, size_t size)
{
    if (Stalls(fd))
        Stall();
    return RealRead()(fd, buffer, size);
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset)
{
    static ssize_t (*real)(int, void*, size_t, off_t);
    if (!real)
        real = (ssize_t(*)(int, void*, size_t, off_t))dlsym(RTLD_NEXT, "pread");
    if (Stalls(fd))
        Stall();
    return real(fd, buffer, size, offset);
}

/* The same function in the C library on 64-bit systems. */
ssize_t pread64(int fd, void* buffer, size_t size, off64_t offset) __attribute__((alias("pread")));
