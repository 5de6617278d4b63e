// Progress of a sequence: frames done, frames per second and the time left,
// redrawn in place with a carriage return. Off when standard error is not a
// terminal, so logs and pipes get errors only, unless lines are asked for:
// then each frame gets a plain line, in the frames' order, which a log
// keeps whole, and each line starts with the local time it was written.
#include "tool/progress.h"

#include <time.h>
#include <unistd.h>

#include <string>

namespace {

constexpr int kBarCells = 30;

std::string TimeText(double seconds) {
    long whole = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

void Draw(const ProgressBar &bar) {
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - bar.start).count();
    double rate = elapsed > 0 && bar.done > 0 ? bar.done / elapsed : 0.0;
    int filled = bar.total > 0 ? bar.done * kBarCells / bar.total : kBarCells;
    std::string cells(filled, '#');
    cells.append(kBarCells - filled, '-');
    std::string left = rate > 0 ? TimeText((bar.total - bar.done) / rate) : "?";
    std::fprintf(bar.stream, "\r\033[K[%s] %d/%d frames  %.1f fps  %s left", cells.c_str(),
                 bar.done, bar.total, rate, left.c_str());
    std::fflush(bar.stream);
}

// The time now, as ISO 8601 local time with its offset from UTC.
std::string Timestamp() {
    time_t now = time(nullptr);
    struct tm local;
    char text[40];
    if (localtime_r(&now, &local) == nullptr ||
        strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0)
        return "?";
    return text;
}

}  // namespace

const char *const kProgressStyleNames[2] = {"auto", "lines"};

ProgressBar StartProgress(FILE *stream, int total, ProgressStyle style) {
    ProgressBar bar;
    if (style == ProgressLines)
        bar.lines = stream;
    else
        bar.stream = stream && isatty(fileno(stream)) ? stream : nullptr;
    bar.total = total;
    bar.start = std::chrono::steady_clock::now();
    if (bar.stream) Draw(bar);
    return bar;
}

void AdvanceProgress(ProgressBar *bar) {
    ++bar->done;
    if (bar->stream) Draw(*bar);
}

void ReportFrameLine(ProgressBar *bar, const std::string &frame, const char *outcome,
                     double seconds) {
    if (!bar->lines) return;
    ++bar->reported;
    std::fprintf(bar->lines, "%s innerglow: %s %s in %.2f s, %d/%d done\n", Timestamp().c_str(),
                 frame.c_str(), outcome, seconds, bar->reported, bar->total);
    std::fflush(bar->lines);
}

void SkipFrameLine(ProgressBar *bar) { ++bar->reported; }

void ReportFrameStart(FILE *lines, const std::string &frame) {
    if (!lines) return;
    // One call, so that lines from several threads never mix.
    std::fprintf(lines, "%s innerglow: starting %s\n", Timestamp().c_str(), frame.c_str());
    std::fflush(lines);
}

void ReportRunSummary(ProgressBar *bar, int written, int kept, int failed) {
    if (!bar->lines) return;
    std::fprintf(bar->lines, "%s innerglow: %d frame%s: %d written, %d kept, %d failed\n",
                 Timestamp().c_str(), bar->total, bar->total == 1 ? "" : "s", written, kept,
                 failed);
    std::fflush(bar->lines);
}

void PrintAboveProgress(ProgressBar *bar, FILE *stream, const char *line) {
    if (bar->stream) std::fprintf(bar->stream, "\r\033[K");
    std::fprintf(stream, "%s\n", line);
    if (bar->stream) Draw(*bar);
}

void FinishProgress(ProgressBar *bar) {
    if (bar->stream) {
        std::fprintf(bar->stream, "\n");
        std::fflush(bar->stream);
    }
}
