// Running a real program from a test: its exit status, what it wrote to
// standard output and standard error, and its peak memory. Shared by the
// tool's tests (the built tool), the frei0r filter's and the MLT service's
// (ffmpeg, melt, gst-launch-1.0) and the editors'.
#ifndef INNERGLOW_TESTS_SUPPORT_PROCESS_RUN_H
#define INNERGLOW_TESTS_SUPPORT_PROCESS_RUN_H

#include <sys/types.h>

#include <string>
#include <vector>

struct ProcessCommand {
    std::vector<std::string> argv;  // argv[0] is the program
    bool searchPath = false;        // look argv[0] up in PATH
    std::vector<std::string> env;   // NAME=VALUE entries put before the test's environment
    std::string folder;             // working folder; output is captured through files in it
    int errFd = -1;                 // standard error to this descriptor instead of captured
};

struct ProcessRun {
    bool started = false;
    int exitCode = -1;  // -1 when a signal ended it
    int signal = 0;     // the signal that ended it, if one did
    std::string out;
    std::string err;  // empty when standard error went to errFd
    // Peak resident memory. It includes the test's own peak, which the child
    // shares until its exec: the child's alone only where it is the larger.
    long peakKiB = 0;
};

// Runs the program with standard input from /dev/null and waits for it; a
// program that cannot be started fails the test.
ProcessRun RunProcess(const ProcessCommand &command);

// Starts the program without waiting for it, standard output and standard
// error (unless errFd is set) thrown away; the caller waits for it. -1, and
// the test failed, when it cannot be started.
pid_t StartProcess(const ProcessCommand &command);

// Runs argv[0] (searched in PATH) in folder with the extra NAME=VALUE
// entries put before the environment.
ProcessRun RunProgram(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                      const std::string &folder);

// Runs a melt command as RunProgram does, and runs it again, up to three
// runs in all, while melt exits 0 having written no frame to target (a
// file, or a printf pattern numbering frames from 0 or 1) in folder. On a
// heavily loaded machine melt's avformat consumer now and then opens its
// output and ends before encoding the first frame: about one run in 60 to
// 150 at a load of 25, with only MLT's own services loaded as well. A run
// that wrote any frame, or failed, is returned as it is.
ProcessRun RunMelt(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                   const std::string &folder, const std::string &target);

#endif
