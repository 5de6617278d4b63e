// Registration: the module's PluginDataEntryFunction called with a recording
// callback, our host's record of it, and the host's loading errors for
// module files that break one step each.
#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "loaded_module.h"

using namespace minihost;

namespace {

// Exercises registration along two paths: tests call the module's entry directly with Record,
// which stores the arguments in a Recorder, or go through the host, whose own list of
// registrations is inspected. ExpectInnerGlowRecord holds the expected values for both paths. The
// loading tests start from a fresh Host instead of the fixture's loaded one, and check that a
// failed load gives an error text and leaves the library and entry pointers null.
struct Recorder {
    int32_t answer = 0;
    // Grows in step with records, so one index in both vectors describes the same call.
    std::vector<void *> hostData;
    std::vector<EffectRegistration> records;
};

// hostData is the Recorder for every test but the null one; the null case
// records into a Recorder found through this pointer instead.
Recorder *recorderForNull = nullptr;

int32_t Record(void *hostData, const char *nameKey, const char *matchName, const char *categoryKey,
               const char *entryPointName, int32_t kind, int32_t firstValue, int32_t secondValue,
               int32_t reserved) {
    // With null hostData, recorderForNull must already be set, or the next line dereferences null.
    Recorder *recorder = hostData != nullptr ? static_cast<Recorder *>(hostData) : recorderForNull;
    // Stores the pointer as received, not the recorder chosen above, so a test can tell that null
    // really arrived.
    recorder->hostData.push_back(hostData);
    recorder->records.push_back(EffectRegistration{nameKey, matchName, categoryKey, entryPointName,
                                                   kind, firstValue, secondValue, reserved});
    return recorder->answer;
}

void ExpectInnerGlowRecord(const EffectRegistration &record) {
    EXPECT_EQ(record.nameKey, "$$$/Vela/Effect/Name/OrvaneInnerGlow=Orvane Inner Glow");
    EXPECT_EQ(record.matchName, "KOVA Tavi Inner Glow");
    EXPECT_EQ(record.categoryKey,
              "$$$/Tessel/FiltersAndEffects/Category/OrvaneLayerEffects=Orvane Layer Effects");
    EXPECT_EQ(record.entryPointName, "FilterMain");
    EXPECT_EQ(record.kind, 0x65464B54);
    EXPECT_EQ(record.firstValue, 13);
    EXPECT_EQ(record.secondValue, 21);
    EXPECT_EQ(record.reserved, 0);
}

}  // namespace

using Registration = LoadedModule;

TEST_F(Registration, OffersOneRecordWithTheEffectsTextsAndNumbers) {
    Recorder recorder;

    EXPECT_EQ(host.pluginDataEntry(&recorder, Record), 0);

    // Asserts rather than expects, because indexing an empty vector below would be undefined.
    ASSERT_EQ(recorder.records.size(), 1u);
    ExpectInnerGlowRecord(recorder.records[0]);
    EXPECT_EQ(recorder.hostData[0], &recorder);
}

TEST_F(Registration, ReturnsTheCallbacksCodeUnchanged) {
    Recorder recorder;
    recorder.answer = 7;

    EXPECT_EQ(host.pluginDataEntry(&recorder, Record), 7);
    // Record stores before it answers, so a refused call still leaves its record; exactly one
    // shows that the entry did not call again after the 7.
    EXPECT_EQ(recorder.records.size(), 1u);
}

TEST_F(Registration, PassesNullHostDataThrough) {
    Recorder recorder;
    recorderForNull = &recorder;

    EXPECT_EQ(host.pluginDataEntry(nullptr, Record), 0);

    // Cleared before the assertion, which leaves the test on failure and would otherwise keep a
    // pointer to the dead local recorder.
    recorderForNull = nullptr;
    ASSERT_EQ(recorder.hostData.size(), 1u);
    EXPECT_EQ(recorder.hostData[0], nullptr);
}

TEST_F(Registration, TwoCallsRegisterTwiceWithEqualTexts) {
    Recorder recorder;

    EXPECT_EQ(host.pluginDataEntry(&recorder, Record), 0);
    EXPECT_EQ(host.pluginDataEntry(&recorder, Record), 0);

    ASSERT_EQ(recorder.records.size(), 2u);
    ExpectInnerGlowRecord(recorder.records[0]);
    ExpectInnerGlowRecord(recorder.records[1]);
}

TEST_F(Registration, HostKeepsTheRecordAndResolvesTheEntryByItsName) {
    // Loading in the fixture has already registered once; RunRegistration below appends another
    // record, so the count goes from 1 to 2.
    ASSERT_EQ(host.registrations.size(), 1u);
    ExpectInnerGlowRecord(host.registrations[0]);
    EXPECT_NE(host.filterMain, nullptr);
    EXPECT_EQ(RunRegistration(host), 0);
    EXPECT_EQ(host.registrations.size(), 2u);
}

TEST(ModuleLoading, HostRefusalFailsTheLoadWithTheCode) {
    Host host;
    host.faults.registrationRefusalCode = 9;
    std::string error;

    EXPECT_FALSE(LoadModule(host, INNERGLOW_MODULE_PATH, &error));

    EXPECT_NE(error.find("code 9"), std::string::npos) << error;
    EXPECT_EQ(host.library, nullptr);
    EXPECT_EQ(host.filterMain, nullptr);
    // After the failed load a command must be answered with the host's own error, as there is no
    // entry point to call.
    EXPECT_EQ(RunCommand(host, CommandAbout), HostErrNotReady);
}

struct BrokenModule {
    const char *name;
    const char *path;
    const char
        *errorMentions;  // a piece of the expected error text, dlerror's words where it has any
    // GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
    // instead of the struct's raw bytes.
    friend void PrintTo(const BrokenModule &c, std::ostream *os) { *os << c.name; }
};

class ModuleLoadingError : public ::testing::TestWithParam<BrokenModule> {};

TEST_P(ModuleLoadingError, IsReturnedAsTextAndLeavesNoModuleLoaded) {
    Host host;
    std::string error;

    EXPECT_FALSE(LoadModule(host, GetParam().path, &error));

    EXPECT_NE(error.find(GetParam().errorMentions), std::string::npos) << error;
    EXPECT_EQ(host.library, nullptr);
    EXPECT_EQ(host.filterMain, nullptr);
}

// The cases follow the order of loading: opening the file, finding the registration function,
// receiving a record, then resolving the entry point that record names. The lambda makes each name
// a test suffix, as in
// Files/ModuleLoadingError.IsReturnedAsTextAndLeavesNoModuleLoaded/MissingFile, so names must be
// unique and contain only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, ModuleLoadingError,
    ::testing::Values(
        BrokenModule{"MissingFile", HOST_TEST_SCRATCH_DIR "/no-such-module.so", "No such file"},
        BrokenModule{"NoRegistrationEntry", FIXTURE_NO_REGISTRATION_ENTRY_PATH,
                     "undefined symbol: PluginDataEntryFunction"},
        BrokenModule{"RegistersNothing", FIXTURE_REGISTERS_NOTHING_PATH, "registered no effect"},
        BrokenModule{"MissingEntryPoint", FIXTURE_MISSING_ENTRY_POINT_PATH,
                     "undefined symbol: MissingMain"}),
    [](const ::testing::TestParamInfo<BrokenModule> &info) { return info.param.name; });
