/*
 * Guards the standard descriptors, turns failed writes into an ended run or a remembered error,
 * and escapes text for printing. Descriptors are reserved before other files are opened, since
 * open takes the lowest free number. Each stream check may store standard output's first error in
 * an atomic, which the closing call reads after one last check.
 */
#include "tool/standard_streams.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "tool/terminating_signals.h"

namespace {

// Why a write to standard output first failed, 0 while none has.
std::atomic<int> standardOutputFailure{0};

// Whether the reader of fd has gone: a pipe with no reader left reports
// POLLERR, a socket whose peer closed POLLHUP.
bool ReaderHasGone(int fd) {
    struct pollfd watched = {fd, POLLOUT, 0};
    // The zero timeout makes this a probe that never waits; poll reports both conditions unasked.
    return poll(&watched, 1, 0) == 1 && (watched.revents & (POLLERR | POLLHUP));
}

}  // namespace

void ReserveStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // Lower descriptors are already taken, so open normally returns fd itself.
        int reserved = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (reserved >= 0 && reserved != fd) close(reserved);
    }
}

void CheckStandardStream(FILE *stream) {
    // errno is saved before another call can change it. The error flag outlasts a failed write, so
    // a later flush may succeed and leave failure 0, stored as EIO below.
    int failure = std::fflush(stream) != 0 ? errno : 0;
    if (!std::ferror(stream)) return;
    if (failure == EPIPE || ReaderHasGone(fileno(stream))) EndRunBySignal(SIGPIPE);
    int none = 0;
    if (stream == stdout)
        standardOutputFailure.compare_exchange_strong(none, failure ? failure : EIO);
}

bool FinishStandardOutput(std::string *message) {
    CheckStandardStream(stdout);
    int failure = standardOutputFailure.load();
    if (std::fclose(stdout) != 0 && !failure) failure = errno;
    if (!failure) return true;
    *message = std::string("cannot write to standard output: ") + std::strerror(failure);
    return false;
}

std::string Printable(const std::string &text) {
    std::string printable;
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged, which keeps UTF-8 names readable.
        if (byte >= 0x20 && byte != 0x7f) {
            printable += c;
        } else if (c == '\n') {
            printable += "\\n";
        } else if (c == '\t') {
            printable += "\\t";
        } else if (c == '\r') {
            printable += "\\r";
        } else {
            // Four characters and the terminator: byte 0x1b becomes \x1b.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            printable += escape;
        }
    }
    return printable;
}
