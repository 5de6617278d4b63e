// posix_spawn with standard output and standard error sent to files in the
// run's folder, read back and removed once the program has ended.
#include "tests/support/process_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

extern char **environ;

namespace {

// Reads the whole file as bytes and deletes it; a file that cannot be opened gives an empty
// string. The inner block closes the stream before the removal.
std::string TakeFile(const std::string &path) {
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::remove(path.c_str());
    return bytes;
}

// The result points into the strings of words, so words must outlive it and stay unchanged while
// it is used. The null at the end is how the spawn calls find the end of a list.
std::vector<char *> Pointers(std::vector<std::string> &words) {
    std::vector<char *> pointers;
    for (std::string &word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Starts the command with standard output to outPath and standard error to
// errPath, or to command.errFd where it is set; -1 when it cannot start.
pid_t Spawn(const ProcessCommand &command, const char *outPath, const char *errPath) {
    std::vector<std::string> words = command.argv;
    std::vector<char *> argv = Pointers(words);
    std::vector<std::string> environment = command.env;
    // The command's entries come first, so for a name given twice a lookup that stops at the first
    // match, as getenv does, finds the command's value.
    for (char **entry = environ; *entry != nullptr; ++entry) environment.push_back(*entry);
    std::vector<char *> envp = Pointers(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child performs these actions in the order added. The output files are opened before the
    // folder change, so a relative command.folder still resolves from the test's own working
    // folder.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (command.errFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, command.errFd, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, errPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, command.folder.c_str());
    pid_t pid = 0;
    int spawned = command.searchPath
                      ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data())
                      : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The spawn functions return an error number instead of setting errno, and pid means something
    // only when that number is 0.
    return spawned == 0 ? pid : -1;
}

}  // namespace

// The capture files have fixed names, so two runs in the same folder must not overlap.
ProcessRun RunProcess(const ProcessCommand &command) {
    std::string outPath = command.folder + "/.process_stdout";
    std::string errPath = command.folder + "/.process_stderr";
    pid_t pid = Spawn(command, outPath.c_str(), errPath.c_str());
    ProcessRun run;
    if (pid < 0) {
        ADD_FAILURE() << "cannot start " << command.argv[0];
        return run;
    }
    run.started = true;
    int status = 0;
    struct rusage usage {};
    // The output is read only after this wait, when the program has finished writing. wait4 also
    // reports the resource usage of this one child.
    wait4(pid, &status, 0, &usage);
    // An exit with status 3 gives exitCode 3 and signal 0; a death by signal 9 gives exitCode -1
    // and signal 9.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.peakKiB = usage.ru_maxrss;
    run.out = TakeFile(outPath);
    if (command.errFd < 0) run.err = TakeFile(errPath);
    return run;
}

pid_t StartProcess(const ProcessCommand &command) {
    pid_t pid = Spawn(command, "/dev/null", "/dev/null");
    if (pid < 0) ADD_FAILURE() << "cannot start " << command.argv[0];
    return pid;
}

ProcessRun RunProgram(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                      const std::string &folder) {
    ProcessCommand command;
    command.argv = argv;
    command.searchPath = true;
    command.env = env;
    command.folder = folder;
    return RunProcess(command);
}

namespace {

bool WroteAFrame(const std::string &folder, const std::string &target) {
    namespace fs = std::filesystem;
    if (target.find('%') == std::string::npos) return fs::exists(fs::path(folder) / target);
    // A pattern such as "f%03d.png" is tried as f000.png, then f001.png. It must hold a single
    // integer conversion, since one int is passed.
    for (int first = 0; first <= 1; ++first) {
        char name[512];
        std::snprintf(name, sizeof name, target.c_str(), first);
        if (fs::exists(fs::path(folder) / name)) return true;
    }
    return false;
}

}  // namespace

ProcessRun RunMelt(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                   const std::string &folder, const std::string &target) {
    ProcessRun run = RunProgram(argv, env, folder);
    // A file already at target before the first run counts as a written frame and prevents any
    // repeat.
    for (int again = 0; again < 2 && run.exitCode == 0 && !WroteAFrame(folder, target); ++again)
        run = RunProgram(argv, env, folder);
    return run;
}
