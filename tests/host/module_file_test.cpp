// Module files the host must refuse before the loader maps them (cut short,
// of another kind or machine), and files that change after the host checked
// them: the host runs what it checked, and a file cut short since is refused
// the next time.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "minihost/inspection.h"

using namespace minihost;

namespace {

// A file that cannot be opened gives an empty string and no error; SetUp's size check catches that
// for the module.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates and rewrites an existing file in place, so it stays the same file. Tests that need a
// different file under the same path use rename instead.
void WriteFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

class ModuleFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X's in this array with the name it chose, so the array must be
        // writable and folder_ is set only after the call.
        char pattern[] = HOST_TEST_SCRATCH_DIR "/module-file-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        module_ = ReadFile(INNERGLOW_MODULE_PATH);
        // Keeps the fixed cuts, such as 4096 and size - 100, real truncations, and catches a
        // module that could not be read.
        ASSERT_GT(module_.size(), 8192u);
    }
    // rmdir removes only an empty folder, so files have to be created through Place to be listed
    // here. Names that were renamed away or listed twice just make remove fail, which is ignored.
    void TearDown() override {
        for (const std::string &name : made_) std::remove((folder_ + "/" + name).c_str());
        rmdir(folder_.c_str());
    }
    // Reusing a name overwrites the earlier file, as the loop over the cuts does with cut.so.
    std::string Place(const std::string &name, const std::string &bytes) {
        made_.push_back(name);
        std::string path = folder_ + "/" + name;
        WriteFile(path, bytes);
        return path;
    }
    std::string folder_;
    std::string module_;
    std::vector<std::string> made_;
};

// Starts from a fresh Host, so nothing loaded earlier can hide a failure. Besides the message, it
// checks that the host is left without a library and answers commands with HostErrNotReady.
void ExpectRefused(const std::string &path, const std::string &mentions) {
    Host host;
    std::string error;
    EXPECT_FALSE(LoadModule(host, path, &error));
    EXPECT_NE(error.find("cannot load module \"" + path + "\""), std::string::npos) << error;
    EXPECT_NE(error.find(mentions), std::string::npos) << error;
    EXPECT_EQ(host.library, nullptr);
    EXPECT_EQ(RunCommand(host, CommandAbout), HostErrNotReady);
}

// The About text a host loaded from path shows, or "" when it does not load.
std::string AboutOf(Host &host, const std::string &path) {
    std::string error;
    // The order matters and stops at the first failure: load, set up the effect, then ask for the
    // About text. The caller supplies the host, so it can set faults beforehand and look at the
    // library afterwards.
    if (!LoadModule(host, path, &error) || SetupEffect(host) != 0 ||
        RunCommand(host, CommandAbout) != 0)
        return "";
    return ReplyMessage(ReplyOf(host));
}

// The cuts hit the ELF header, its edges and 31 evenly spaced points, down to a file missing its
// last byte.
TEST_F(ModuleFileTest, CutAtAnyPointIsRefusedNamingWhatIsMissing) {
    const size_t size = module_.size();
    std::vector<size_t> cuts = {0,   1,    3,    4,        63,         64,
                                100, 1000, 4096, size / 2, size - 100, size - 1};
    for (size_t step = 1; step < 32; ++step) cuts.push_back(size * step / 32);
    for (size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(size) + " bytes");
        std::string path = Place("cut.so", module_.substr(0, cut));
        // An ELF file is recognised by its first four bytes, so cuts at 1 and 3 are not ELF yet,
        // while a cut at 4 has the full mark and counts as cut short.
        ExpectRefused(path, cut == 0  ? "the file is empty"
                            : cut < 4 ? "not an ELF file"
                                      : "the file is cut short");
    }
}

// A copy of the module with one field of its ELF header changed.
struct ForeignCase {
    const char *name;
    size_t offset;
    // Multi-byte fields are given low byte first, as in a little-endian header: {EM_RISCV, 0}
    // reads as 243, the number the message must show.
    std::vector<uint8_t> bytes;
    const char *mentions;
    friend void PrintTo(const ForeignCase &c, std::ostream *os) { *os << c.name; }
};

class ForeignFileTest : public ModuleFileTest, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignFileTest, IsRefusedNamingWhatIsWrong) {
    std::string bytes = module_;
    const ForeignCase &c = GetParam();
    // Overwrites bytes without changing the length, so a refusal comes from the altered field and
    // not from a missing part.
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + std::ptrdiff_t(c.offset));
    ExpectRefused(Place("foreign.so", bytes), c.mentions);
}

// For ProgramHeadersPastTheEnd the last of the eight offset bytes is 1, which puts the table at
// 2^56, far beyond the file's end.
INSTANTIATE_TEST_SUITE_P(
    Headers, ForeignFileTest,
    ::testing::Values(
        ForeignCase{"NotElf", 0, {'#', '!', '/', 'b'}, "not an ELF file"},
        ForeignCase{"ThirtyTwoBit", EI_CLASS, {ELFCLASS32}, "32-bit ELF file, this host is 64-bit"},
        ForeignCase{"UnknownClass", EI_CLASS, {7}, "ELF class is unknown"},
        ForeignCase{"BigEndian", EI_DATA, {ELFDATA2MSB}, "byte order"},
        ForeignCase{
            "Executable", offsetof(ElfW(Ehdr), e_type), {ET_EXEC, 0}, "not a shared object"},
        ForeignCase{"OtherMachine", offsetof(ElfW(Ehdr), e_machine), {EM_RISCV, 0}, "machine 243"},
        ForeignCase{"ProgramHeadersPastTheEnd",
                    offsetof(ElfW(Ehdr), e_phoff),
                    {0, 0, 0, 0, 0, 0, 0, 1},
                    "program headers end"},
        ForeignCase{
            "NoProgramHeaders", offsetof(ElfW(Ehdr), e_phnum), {0, 0}, "no program headers"}),
    [](const ::testing::TestParamInfo<ForeignCase> &info) { return info.param.name; });

TEST_F(ModuleFileTest, FolderIsRefused) { ExpectRefused(folder_, "not a regular file"); }

TEST_F(ModuleFileTest, FileCutShortInPlaceAfterTheCheckStillRunsWhatWasChecked) {
    std::string path = Place("module.so", module_);
    Host reference;
    std::string expected = AboutOf(reference, INNERGLOW_MODULE_PATH);
    ASSERT_NE(expected, "");

    Host host;
    // Shortens the very file that was checked, so a host still reading from it would miss
    // everything after byte 4096. An ASSERT inside the lambda leaves only the lambda, not the
    // test.
    host.faults.afterModuleCheck = [&] { ASSERT_EQ(truncate(path.c_str(), 4096), 0); };
    EXPECT_EQ(AboutOf(host, path), expected);

    ExpectRefused(path, "the file is cut short");
}

TEST_F(ModuleFileTest, FileReplacedAfterTheCheckStillRunsWhatWasChecked) {
    std::string path = Place("module.so", module_);
    std::string shortPath = Place("short.so", module_.substr(0, 4096));
    Host host;
    // Unlike truncation, rename points the path at another file and leaves the checked one whole
    // for whoever has it open. Loading by path again would pick up the 4096-byte file.
    host.faults.afterModuleCheck = [&] {
        ASSERT_EQ(std::rename(shortPath.c_str(), path.c_str()), 0);
    };
    EXPECT_NE(AboutOf(host, path), "");
    ExpectRefused(path, "the file is cut short");
}

// Without a memory copy the host loads the checked file through the
// descriptor it checks again, and refuses a file replaced since.
TEST_F(ModuleFileTest, WithoutAMemoryCopyTheCheckedFileIsLoadedAndAReplacedOneRefused) {
    std::string path = Place("module.so", module_);
    {
        Host host;
        host.faults.refuseMemoryFile = true;
        EXPECT_NE(AboutOf(host, path), "");
    }

    // The replacement has the same bytes, so the refusal must rest on the file being a different
    // one and not on its contents.
    Place("module.so.new", module_);
    Host replaced;
    replaced.faults.refuseMemoryFile = true;
    replaced.faults.afterModuleCheck = [&] {
        ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
    };
    std::string error;
    EXPECT_FALSE(LoadModule(replaced, path, &error));
    EXPECT_NE(error.find("changed since it was checked"), std::string::npos) << error;
}

TEST_F(ModuleFileTest, HostsLoadingOneFileShareItsLibraryAndAChangedFileIsLoadedAnew) {
    std::string path = Place("module.so", module_);
    // All three hosts live until the test ends, so the library handles are compared while their
    // libraries are still loaded and a handle value cannot have been reused.
    Host first, second, changed;
    EXPECT_NE(AboutOf(first, path), "");
    EXPECT_NE(AboutOf(second, path), "");
    EXPECT_EQ(first.library, second.library);

    Place("module.so.new", module_);
    ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
    EXPECT_NE(AboutOf(changed, path), "");
    // The new file's content is identical, so sharing has to depend on which file it is, not on
    // the path or the bytes.
    EXPECT_NE(changed.library, first.library);
}

// The loader knows a library by the name it was loaded under, and keeps that
// name while the library stays loaded, after the descriptor behind it is
// closed. Another file's load must not be handed that library.
TEST_F(ModuleFileTest, ALibraryLeftUnderAClosedDescriptorsNameIsNotTakenForAnotherFile) {
    std::string other = Place("other.so", module_);
    void *pinned = nullptr;
    {
        Host host;
        ASSERT_NE(AboutOf(host, INNERGLOW_MODULE_PATH), "");
        link_map *map = nullptr;
        ASSERT_EQ(dlinfo(host.library, RTLD_DI_LINKMAP, &map), 0);
        // RTLD_NOLOAD returns a handle only if a library is already loaded under that name. It
        // also adds a reference, which keeps the library loaded after this host is gone.
        pinned = dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_EQ(pinned, host.library);
    }
    // Descriptor numbers are reused once closed, so a later load may get the same name as the
    // pinned library. Several rounds give that more chances to happen.
    for (int i = 0; i < 4; ++i) {
        Host host;
        EXPECT_NE(AboutOf(host, other), "");
        EXPECT_NE(host.library, pinned);
    }
    // Drops the reference taken by dlopen above; until then the pinned address could not be given
    // to another library, which keeps the comparison in the loop meaningful.
    dlclose(pinned);
}

}  // namespace
