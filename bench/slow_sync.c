/* A slow medium for the stop-latency measurement (bench/stop_latency.py): preloaded into the
 * console, it makes every fdatasync and fsync take NERIO_SLOW_SYNC_MS milliseconds longer
 * (default 1500) and notes each one's begin and end on the monotonic clock, one line each
 * ("B <seconds>" / "E <seconds>"), in the file NERIO_SLOW_SYNC_LOG, so that the measurement can
 * press a button while a sync is under way. Built at run time by the measurement:
 *
 *     cc -O2 -shared -fPIC -o slow_sync.so bench/slow_sync.c -ldl
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static void Note(char chWhat)
{
    const char* pchPath = getenv("NERIO_SLOW_SYNC_LOG");
    if (pchPath == NULL)
        return;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[64];
    const int nLength =
        snprintf(line, sizeof line, "%c %lld.%09ld\n", chWhat, (long long)now.tv_sec, now.tv_nsec);
    const int hFile = open(pchPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (hFile < 0)
        return;
    if (write(hFile, line, (size_t)nLength) != nLength)
    {
        /* A lost note only leaves one sync out of the measurement. */
    }
    close(hFile);
}

static void Delay(void)
{
    const char* pchDelay = getenv("NERIO_SLOW_SYNC_MS");
    const long nMs = pchDelay != NULL ? strtol(pchDelay, NULL, 10) : 1500;
    struct timespec left = {nMs / 1000, (nMs % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR)
    {
    }
}

static int SlowSync(const char* pchName, int hFile)
{
    int (*pfnReal)(int) = (int (*)(int))dlsym(RTLD_NEXT, pchName);
    Note('B');
    Delay();
    const int nResult = pfnReal != NULL ? pfnReal(hFile) : 0;
    const int nError = errno;
    Note('E');
    errno = nError;
    return nResult;
}

int fdatasync(int hFile)
{
    return SlowSync("fdatasync", hFile);
}

int fsync(int hFile)
{
    return SlowSync("fsync", hFile);
}
