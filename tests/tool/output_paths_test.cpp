// What the tool does with the path it writes to, as a Unix tool would: a
// device or FIFO is written through and stays what it is; a socket is
// refused and left alone; a symbolic link is followed, its target replaced
// and the link kept; "-" is standard output; a replaced file keeps its
// permission bits; a file the user may not write is refused. The devices are
// nodes made in the test's own folder, never the system's.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "tests/support/tool_harness.h"

namespace {

mode_t FileType(const std::string &path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

mode_t PermissionBits(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

std::string LinkText(const std::string &path) {
    char text[4096];
    ssize_t length = readlink(path.c_str(), text, sizeof text);
    return length < 0 ? "" : std::string(text, size_t(length));
}

// A thread that opens the FIFO, as a reader waiting for a writer, and reads
// what comes until the writer closes it.
std::thread ReadFifo(const std::string &path, std::string *received) {
    return std::thread([path, received] {
        int fd = open(path.c_str(), O_RDONLY);
        char buffer[65536];
        ssize_t got;
        while (fd >= 0 && (got = read(fd, buffer, sizeof buffer)) > 0)
            received->append(buffer, size_t(got));
        if (fd >= 0) close(fd);
    });
}

class OutputPathTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        std::vector<uint8_t> rgba;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                bool inside = x > 3 && x < kWidth - 4 && y > 2 && y < kHeight - 3;
                rgba.insert(rgba.end(),
                            {uint8_t(9 * x), uint8_t(7 * y), 90, uint8_t(inside ? 255 : 0)});
            }
        WriteFixture(Path("in.png"), RgbaFixture(kWidth, kHeight, rgba));
        ToolRun reference = Run({"in.png", "-o", "reference.png"});
        ASSERT_EQ(reference.exitCode, 0) << reference.err;
        reference_ = ReadBytes(Path("reference.png"));
        ASSERT_FALSE(reference_.empty());
    }

    // The folder's names besides the input and the reference.
    std::vector<std::string> Written(const std::string &relative = "") const {
        std::vector<std::string> names;
        for (const std::string &name : FolderEntries(relative))
            if (name != "in.png" && name != "reference.png") names.push_back(name);
        return names;
    }

    static constexpr int kWidth = 24, kHeight = 18;
    std::string reference_;
};

// A node of the given device in the folder; false when this user may not
// make one.
bool MakeDeviceNode(const std::string &path, unsigned major, unsigned minor) {
    return mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) == 0;
}

struct DeviceCase {
    const char *name;
    unsigned major, minor;
    int exitCode;
    const char *message;  // expected on standard error; "" for none
};

TEST_F(OutputPathTest, DevicesAreWrittenThroughAndStayDevices) {
    const DeviceCase cases[] = {
        {"null", 1, 3, 0, ""},
        {"full", 1, 7, 1, "No space left on device"},
    };
    for (const DeviceCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::string node = Path(c.name);
        if (!MakeDeviceNode(node, c.major, c.minor)) {
            // Only root may make device nodes, and only root could replace
            // the system's own, which are used instead.
            if (geteuid() == 0) GTEST_SKIP() << "mknod: " << std::strerror(errno);
            node = std::string("/dev/") + c.name;
        }
        ToolRun run = Run({"in.png", "-o", node});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        if (*c.message) {
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, "");
        }
        EXPECT_EQ(FileType(node), mode_t(S_IFCHR)) << "the device node was replaced";
    }
    for (const std::string &name : Written()) EXPECT_NE(name[0], '.') << "left behind: " << name;
}

TEST_F(OutputPathTest, FifoGetsTheWholeFileAndStaysAFifo) {
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
    std::string received;
    std::thread reader = ReadFifo(Path("fifo"), &received);
    ToolRun run = Run({"in.png", "-o", "fifo"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    if (FileType(Path("fifo")) != S_IFIFO) {
        // The reader waits on the FIFO that was replaced, for ever.
        reader.detach();
        FAIL() << "the FIFO was replaced by a file";
    }
    reader.join();
    EXPECT_EQ(received, reference_);
    EXPECT_EQ(Written(), std::vector<std::string>{"fifo"});
}

TEST_F(OutputPathTest, SocketIsRefusedAndLeftAlone) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = Path("socket");
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ToolRun run = Run({"in.png", "-o", "socket"});
    close(fd);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("socket: is a socket"), std::string::npos) << run.err;
    EXPECT_EQ(FileType(path), mode_t(S_IFSOCK));
    EXPECT_EQ(Written(), std::vector<std::string>{"socket"});
}

// Links made in the folder (name, text of the link) before the run, the
// path given to -o, and the file the last link names.
struct LinkCase {
    const char *name;
    std::vector<std::pair<std::string, std::string>> links;
    const char *output;
    const char *target;
};

TEST_F(OutputPathTest, LinksAreFollowedAndStayLinks) {
    ASSERT_EQ(mkdir(Path("other").c_str(), 0755), 0);
    const LinkCase cases[] = {
        {"beside", {{"link.png", "target.png"}}, "link.png", "target.png"},
        {"into_another_folder", {{"link.png", "other/target.png"}}, "link.png", "other/target.png"},
        {"relative_to_the_link",
         {{"other/link.png", "../target.png"}},
         "other/link.png",
         "target.png"},
        {"absolute", {{"link.png", Path("other/target.png")}}, "link.png", "other/target.png"},
        {"chain",
         {{"first.png", "second.png"}, {"second.png", "other/target.png"}},
         "first.png",
         "other/target.png"},
        {"dangling", {{"link.png", "other/new.png"}}, "link.png", "other/new.png"},
    };
    for (const LinkCase &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *existing : {"target.png", "other/target.png"})
            WriteBytes(Path(existing), "keep");
        for (const auto &link : c.links)
            ASSERT_EQ(symlink(link.second.c_str(), Path(link.first).c_str()), 0);
        ToolRun run = Run({"in.png", "-o", c.output});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        for (const auto &link : c.links) {
            EXPECT_EQ(FileType(Path(link.first)), mode_t(S_IFLNK)) << link.first;
            EXPECT_EQ(LinkText(Path(link.first)), link.second);
        }
        EXPECT_EQ(ReadBytes(Path(c.target)), reference_);
        for (const char *folder : {"", "other"})
            for (const std::string &name : Written(folder))
                EXPECT_NE(name[0], '.') << "a temporary file is left: " << name;
        for (const auto &link : c.links) unlink(Path(link.first).c_str());
        unlink(Path("other/new.png").c_str());
    }
}

TEST_F(OutputPathTest, DashWritesThePngToStandardOutput) {
    // A folder named "-" does not turn standard output into a folder.
    ASSERT_EQ(mkdir(Path("-").c_str(), 0755), 0);
    ToolRun run = Run({"in.png", "-o", "-"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, reference_);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(FolderEntries("-").empty());

    ToolRun matteFile = Run({"--matte", "in.png", "-o", "matte.png"});
    ASSERT_EQ(matteFile.exitCode, 0) << matteFile.err;
    ToolRun matte = Run({"--matte", "in.png", "-o", "-"});
    ASSERT_EQ(matte.exitCode, 0) << matte.err;
    EXPECT_EQ(matte.out, ReadBytes(Path("matte.png"))) << "nothing but the PNG on standard output";
    EXPECT_EQ(matte.err, matteFile.out) << "the origin line goes to standard error";
    EXPECT_EQ(Lines(matte.err).size(), 1u);
    EXPECT_EQ(matte.err.rfind("origin ", 0), 0u) << matte.err;
}

// "-" as the input is standard input, a file or a pipe alike.
TEST_F(OutputPathTest, DashReadsStandardInput) {
    for (const char *script : {"exec \"$0\" - -o - < in.png", "cat in.png | \"$0\" - -o -"}) {
        SCOPED_TRACE(script);
        ToolRun run = RunCommand({"/bin/sh", "-c", script, INNERGLOW_TOOL_PATH}, folder_);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, reference_);
    }
}

TEST_F(OutputPathTest, DashIsRefusedForSeveralInputs) {
    ASSERT_EQ(mkdir(Path("more").c_str(), 0755), 0);
    WriteBytes(Path("more/in.png"), ReadBytes(Path("in.png")));
    ToolRun run = Run({"in.png", "more/in.png", "-o", "-"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("standard output takes one image"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

// --skip-existing leaves output files that are there; standard output, a
// device or a FIFO is always written, a file named "-" notwithstanding.
TEST_F(OutputPathTest, SkipExistingStillWritesStandardOutputAndFifos) {
    WriteBytes(Path("-"), "keep");
    ToolRun dash = Run({"--skip-existing", "in.png", "-o", "-"});
    EXPECT_EQ(dash.exitCode, 0) << dash.err;
    EXPECT_EQ(dash.out, reference_);
    EXPECT_EQ(ReadBytes(Path("-")), "keep");

    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
    std::string received;
    std::thread reader = ReadFifo(Path("fifo"), &received);
    ToolRun fifo = Run({"--skip-existing", "in.png", "-o", "fifo"});
    EXPECT_EQ(fifo.exitCode, 0) << fifo.err;
    if (received.empty() && FileType(Path("fifo")) == S_IFIFO) {
        // Nothing opened the FIFO: its reader waits for a writer.
        int unblock = open(Path("fifo").c_str(), O_WRONLY | O_NONBLOCK);
        if (unblock >= 0) close(unblock);
    }
    reader.join();
    EXPECT_EQ(received, reference_);
}

TEST_F(OutputPathTest, ReplacedFileKeepsItsPermissionBits) {
    // None is what the tool's umask would give a new file.
    for (mode_t mode : {0600, 0640, 0604, 0755, 0660}) {
        SCOPED_TRACE(mode);
        WriteBytes(Path("out.png"), "keep");
        ASSERT_EQ(chmod(Path("out.png").c_str(), mode), 0);
        ToolRun run = Run({"in.png", "-o", "out.png"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(ReadBytes(Path("out.png")), reference_);
        EXPECT_EQ(PermissionBits(Path("out.png")), mode);
    }
}

// runuser's path, or "" when it is missing.
std::string RunuserPath() {
    for (const char *path : {"/usr/sbin/runuser", "/sbin/runuser", "/usr/bin/runuser"})
        if (access(path, X_OK) == 0) return path;
    return "";
}

// Runs the tool as a user other than root: root may write any file, so the
// refusal shows only for another user.
class OtherUserTest : public OutputPathTest {
  protected:
    void SetUp() override {
        OutputPathTest::SetUp();
        if (HasFatalFailure()) return;
        // The folder anyone may write, inside the test's own.
        ASSERT_EQ(chmod(folder_.c_str(), 0711), 0);
        ASSERT_EQ(mkdir(Path("shared").c_str(), 0777), 0);
        ASSERT_EQ(chmod(Path("shared").c_str(), 0777), 0);
        WriteBytes(Path("shared/in.png"), ReadBytes(Path("in.png")));
        ASSERT_EQ(chmod(Path("shared/in.png").c_str(), 0644), 0);
        if (geteuid() != 0) return;  // this user is the other user already
        std::string runuser = RunuserPath();
        if (runuser.empty()) GTEST_SKIP() << "runuser (util-linux) is missing";
        launcher_ = {runuser, "-u", "nobody", "--"};
        ToolRun probe = RunToolThrough(launcher_, {"--help"}, Path("shared"));
        if (probe.exitCode != 0)
            GTEST_SKIP() << "nobody cannot run the built tool (a folder on its path is closed to "
                            "others): "
                         << probe.err;
    }

    ToolRun RunAsOther(const std::vector<std::string> &args) {
        return launcher_.empty() ? RunTool(args, Path("shared"))
                                 : RunToolThrough(launcher_, args, Path("shared"));
    }

    std::vector<std::string> launcher_;
};

// A folder the user may not write in is found before the first frame, and
// the run stops at once with one message rather than one per frame.
TEST_F(OtherUserTest, AnUnwritableFolderStopsTheRunBeforeTheFirstFrame) {
    ASSERT_EQ(mkdir(Path("shared/closed").c_str(), 0755), 0);
    for (const char *name : {"a.png", "b.png", "c.png"}) {
        WriteBytes(Path("shared/") + name, ReadBytes(Path("in.png")));
        ASSERT_EQ(chmod((Path("shared/") + name).c_str(), 0644), 0);
    }
    struct Case {
        std::string output;
        std::string message;
    };
    const Case cases[] = {
        {"closed", "innerglow: cannot write in closed: Permission denied"},
        {"closed/sub/", "innerglow: cannot make the output folder in closed: Permission denied"},
    };
    for (const Case &c : cases) {
        ToolRun run = RunAsOther({"a.png", "b.png", "c.png", "--jobs", "1", "-o", c.output});
        EXPECT_EQ(run.exitCode, 1) << c.output;
        EXPECT_EQ(Lines(run.err), std::vector<std::string>{c.message}) << c.output;
    }
    EXPECT_EQ(FolderEntries("shared/closed"), std::vector<std::string>{});
}

TEST_F(OtherUserTest, OutputTheUserMayNotWriteIsRefusedAndKept) {
    // Read-only for everyone but root, in a folder where anyone may make a file.
    WriteBytes(Path("shared/out.png"), "keep");
    ASSERT_EQ(chmod(Path("shared/out.png").c_str(), 0444), 0);
    ToolRun refused = RunAsOther({"in.png", "-o", "out.png"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("out.png: cannot write: Permission denied"), std::string::npos)
        << refused.err;
    EXPECT_EQ(ReadBytes(Path("shared/out.png")), "keep");

    // A device the user may not open is refused and stays a device.
    if (geteuid() == 0 && MakeDeviceNode(Path("shared/null"), 1, 3)) {
        ASSERT_EQ(chmod(Path("shared/null").c_str(), 0644), 0);
        ToolRun device = RunAsOther({"in.png", "-o", "null"});
        EXPECT_EQ(device.exitCode, 1);
        EXPECT_NE(device.err.find("null: cannot open: Permission denied"), std::string::npos)
            << device.err;
        EXPECT_EQ(FileType(Path("shared/null")), mode_t(S_IFCHR));
    }

    // In a sequence the refused frame fails alone.
    ASSERT_EQ(mkdir(Path("shared/frames").c_str(), 0777), 0);
    ASSERT_EQ(chmod(Path("shared/frames").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(Path("shared/out").c_str(), 0777), 0);
    ASSERT_EQ(chmod(Path("shared/out").c_str(), 0777), 0);
    for (const char *name : {"a.png", "b.png"}) {
        WriteBytes(Path("shared/frames/") + name, ReadBytes(Path("in.png")));
        ASSERT_EQ(chmod((Path("shared/frames/") + name).c_str(), 0644), 0);
    }
    WriteBytes(Path("shared/out/a.png"), "keep");
    ASSERT_EQ(chmod(Path("shared/out/a.png").c_str(), 0444), 0);
    ToolRun sequence = RunAsOther({"frames/a.png", "frames/b.png", "-o", "out"});
    EXPECT_EQ(sequence.exitCode, 1);
    EXPECT_NE(sequence.err.find("a.png: cannot write: Permission denied"), std::string::npos)
        << sequence.err;
    EXPECT_EQ(ReadBytes(Path("shared/out/a.png")), "keep");
    EXPECT_EQ(ReadBytes(Path("shared/out/b.png")), reference_);
}

// Names at the file system's limits: a base name of up to NAME_MAX bytes
// and a path of up to PATH_MAX - 2, whose temporary file's name and path
// would be longer, are written as any other and leave nothing behind.
TEST_F(OutputPathTest, NamesAtTheFileSystemsLimitsAreWritten) {
    std::string longest(255 - 4, 'n');
    std::string deep = folder_;
    while (deep.size() + 1 + 200 + 1 + 20 < 4094) deep += "/" + std::string(200, 'd');
    deep += "/" + std::string(4094 - deep.size() - 1 - 4, 'f');
    struct Case {
        std::string output;  // from the test's folder, or absolute
        std::string folder;  // where it lands
    };
    const Case cases[] = {
        {longest + ".png", folder_},
        {"multi/" + std::string(236, 'x') + "\xc3\xa9yyyyyyyyy.png", Path("multi")},
        {deep + ".png", deep.substr(0, deep.find_last_of('/'))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output.size());
        ToolRun run = Run({"in.png", "-o", c.output});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::string written = c.output[0] == '/' ? c.output : Path(c.output);
        EXPECT_EQ(ReadBytes(written), reference_);
        ToolRun again = Run({"--skip-existing", "in.png", "-o", c.output});
        EXPECT_EQ(again.exitCode, 0) << again.err;
        for (const std::string &name : FolderEntries(c.folder.substr(folder_.size())))
            EXPECT_NE(name[0], '.') << name;
    }
}

// The temporary file of a name too long to keep whole in it starts with as
// much of the name as fits; --skip-existing knows a stale one for its own.
TEST_F(OutputPathTest, SkipExistingKnowsTheShortenedTemporaryNames) {
    std::string name = std::string(245, 'n') + ".0001.png", other = "n.png";
    std::string shortened = "." + name.substr(0, 255 - 18) + ".innerglow-AbC123";
    std::string otherStale = ".n.png.innerglow-AbC123", otherPrefix = ".n.innerglow-AbC123";
    for (const std::string &stale : {shortened, otherStale, otherPrefix})
        WriteBytes(Path(stale), "stale");
    ToolRun run = Run({"--skip-existing", "in.png", "-o", name});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> names = Written();
    EXPECT_EQ(names, (std::vector<std::string>{otherPrefix, otherStale, name}));
}

TEST_F(OutputPathTest, SequenceAppliesTheRulesToEachOutput) {
    ASSERT_EQ(mkdir(Path("frames").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("out").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("kept").c_str(), 0755), 0);
    for (const char *name : {"link.png", "private.png", "fifo.png"})
        WriteBytes(Path("frames/") + name, ReadBytes(Path("in.png")));
    WriteBytes(Path("kept/link.png"), "keep");
    ASSERT_EQ(symlink("../kept/link.png", Path("out/link.png").c_str()), 0);
    WriteBytes(Path("out/private.png"), "keep");
    ASSERT_EQ(chmod(Path("out/private.png").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(Path("out/fifo.png").c_str(), 0644), 0);
    std::string received;
    std::thread reader = ReadFifo(Path("out/fifo.png"), &received);
    ToolRun run = Run(
        {"frames/link.png", "frames/private.png", "frames/fifo.png", "-o", "out", "--jobs", "3"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    if (FileType(Path("out/fifo.png")) != S_IFIFO) {
        reader.detach();
        FAIL() << "the FIFO was replaced by a file";
    }
    reader.join();
    EXPECT_EQ(received, reference_);
    EXPECT_EQ(LinkText(Path("out/link.png")), "../kept/link.png");
    EXPECT_EQ(ReadBytes(Path("kept/link.png")), reference_);
    EXPECT_EQ(ReadBytes(Path("out/private.png")), reference_);
    EXPECT_EQ(PermissionBits(Path("out/private.png")), mode_t(0600));
    EXPECT_EQ(FolderEntries("out"),
              (std::vector<std::string>{"fifo.png", "link.png", "private.png"}));
}

}  // namespace
