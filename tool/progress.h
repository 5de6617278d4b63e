// A one-line progress bar for image sequences, drawn only on a terminal.
#ifndef INNERGLOW_TOOL_PROGRESS_H
#define INNERGLOW_TOOL_PROGRESS_H

#include <chrono>
#include <cstdio>

struct ProgressBar {
    FILE *stream = nullptr;  // null: the bar is not shown
    int total = 0;
    int done = 0;
    std::chrono::steady_clock::time_point start;
};

// Shows the bar on stream only when it is a terminal (never when null).
ProgressBar StartProgress(FILE *stream, int total);

// Counts one frame done and redraws.
void AdvanceProgress(ProgressBar *bar);

// Prints one line of text (an error) above the bar without garbling it.
void PrintAboveProgress(ProgressBar *bar, FILE *stream, const char *line);

// Ends the bar's line.
void FinishProgress(ProgressBar *bar);

#endif
