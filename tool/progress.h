// Progress of a run: a one-line bar for image sequences, drawn only on a
// terminal, or for a log (a farm's task log) lines with a timestamp each:
// a frame started, a frame finished and how long it took, and the run's
// summary.
#ifndef INNERGLOW_TOOL_PROGRESS_H
#define INNERGLOW_TOOL_PROGRESS_H

#include <chrono>
#include <cstdio>
#include <string>

enum ProgressStyle { ProgressAuto, ProgressLines };

// The words --progress takes, by style.
extern const char *const kProgressStyleNames[2];

struct ProgressBar {
    FILE *stream = nullptr;  // null: the bar is not shown
    FILE *lines = nullptr;   // null: no line per frame
    int total = 0;
    int done = 0;
    int reported = 0;  // frames given a line so far
    std::chrono::steady_clock::time_point start;
};

// Auto shows the bar on stream only when it is a terminal (never when
// null); lines writes a line per frame to stream, whatever it is.
ProgressBar StartProgress(FILE *stream, int total, ProgressStyle style = ProgressAuto);

// Counts one frame done and redraws.
void AdvanceProgress(ProgressBar *bar);

// In the lines style, prints that the frame (its number or file) ended as
// outcome says ("written") after seconds, and how many of the run's frames
// have.
void ReportFrameLine(ProgressBar *bar, const std::string &frame, const char *outcome,
                     double seconds);

// Counts a frame that gets no line of its own (a missing frame past those
// named one by one).
void SkipFrameLine(ProgressBar *bar);

// In the lines style (lines not null: a bar's lines), prints that the frame
// starts; from any thread, as a frame starts, so that a frame that hangs
// shows in the log.
void ReportFrameStart(FILE *lines, const std::string &frame);

// In the lines style, the run's closing line: its frames written, kept and
// failed.
void ReportRunSummary(ProgressBar *bar, int written, int kept, int failed);

// Prints one line of text (an error) above the bar without garbling it.
void PrintAboveProgress(ProgressBar *bar, FILE *stream, const char *line);

// Ends the bar's line.
void FinishProgress(ProgressBar *bar);

#endif
