// The command steps of fuzz_filtermain besides the frame: global setup and
// setdown (repeated or missing as the input says), parameter declaration,
// About, unknown commands, commands with missing records, registration,
// localized texts, and the faults the host can inject.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/filtermain_run.h"

namespace {

// GlobalSetup must report exactly this value in reply.version, so a change of the module's version
// has to be repeated here.
constexpr int32_t kVersionValue = 591361;
// Compared with strcmp over the whole reply message after a failed GlobalSetup, so even a change
// of punctuation in the module's text fails the run.
const char kSetupFailedMessage[] = "Orvane Inner Glow could not be initialized.";

// Keeps StepOtherCommand away from commands that do real work: a GlobalSetup or GlobalSetdown
// slipped in there would change the live handles without expectedLive following.
bool KnownCommand(int32_t command) {
    return command == CommandAbout || command == CommandGlobalSetup ||
           command == CommandGlobalSetdown || command == CommandParamsSetup ||
           command == CommandFrameSetup || command == CommandRender;
}

// Counts by the open flag and not by the size of host.tables, since the list can hold tables that
// were closed again.
int32_t OpenTableCount(const minihost::Host &host) {
    int32_t open = 0;
    for (const auto &table : host.tables) open += table->open ? 1 : 0;
    return open;
}

// The search stops at the end of the array. A strlen on an unterminated message would read past
// it, which is the very case to detect.
bool MessageTerminated(const EffectReply &reply) {
    return std::memchr(reply.message, 0, sizeof reply.message) != nullptr;
}

// Row 8 gives the key ending in /0008, the one filtermain_frame.cpp looks up for the out-of-memory
// text. The fixed part has 38 characters, so even the longest int32_t (11 characters) and the
// terminator fit into 64 bytes.
std::string RowKey(int32_t row) {
    char key[64];
    std::snprintf(key, sizeof key, "$$$/Vela/OrvaneLayerStyleSupport/LStr/%04d", row);
    return key;
}

// Texts a translator might write, or a hostile string file: long names cut
// inside a multi-byte character, stray conversions, markup, raw bytes.
std::string LocalizedText(FuzzedDataProvider &data) {
    // The first case makes 20 to 600 bytes of a two-byte character, so a cut after an odd number
    // of bytes splits one.
    switch (data.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: {
            std::string text;
            const int count = data.ConsumeIntegralInRange<int>(10, 300);
            for (int i = 0; i < count; ++i) text += "\xC3\xA9";  // é
            return text;
        }
        // Used as a format string, this would read arguments nobody passed, and %n would write
        // through one; it must come through as plain text.
        case 1: return "%ld%ld%ld %s %n %d %%ld #{cr}#{rsquo}%";
        case 2: return std::string(data.ConsumeIntegralInRange<size_t>(0, 5000), 'G');
        default: return data.ConsumeRandomLengthString(700);
    }
}

}  // namespace

// Does not return: abort ends the process, which the fuzzer records as a crash together with the
// input. Callers therefore carry on after a check as though it had held.
void FailRun(const FuzzRun &run, const std::string &what) {
    std::fprintf(stderr, "fuzz_filtermain: %s\n  steps: %s\n", what.c_str(), run.trace.c_str());
    std::abort();
}

// Holds between steps: a successful GlobalSetup leaves one live handle and one open string table,
// and the matching GlobalSetdown gives both back. Handles taken during another command must be
// gone by its end.
void CheckHostState(const FuzzRun &run) {
    const minihost::Host &host = *run.host;
    if (!host.record.problems.empty()) {
        std::string all;
        for (const std::string &problem : host.record.problems) all += "\n    " + problem;
        FailRun(run, "the host recorded misuse:" + all);
    }
    // After two GlobalSetups and one GlobalSetdown the expected count is 1. A further
    // GlobalSetdown finds no globalData and leaves it at 1.
    if (minihost::LiveHandleCount(host) != run.expectedLive) {
        FailRun(run, "live handles " + std::to_string(minihost::LiveHandleCount(host)) +
                         ", expected " + std::to_string(run.expectedLive));
    }
    if (OpenTableCount(host) != run.expectedLive) {
        FailRun(run, "open string tables " + std::to_string(OpenTableCount(host)) + ", expected " +
                         std::to_string(run.expectedLive));
    }
}

// Works out the expected result from the armed faults before the command runs, because running it
// moves the call counter that one of them is measured against.
void StepGlobalSetup(FuzzRun &run) {
    minihost::Host &host = *run.host;
    const int32_t tableCode = host.faults.openStringTableCode;
    // failNewHandleAt is an absolute call number. With 5 calls made, 6 hits this setup's first
    // NewHandle, while 7 stays armed for a later command.
    const bool handleFails = host.faults.failNewHandleAt == host.record.newHandleCalls + 1;
    host.reply.flags = 0;
    const int32_t code = minihost::RunCommand(host, CommandGlobalSetup);
    // The string table fault is meant for a single setup, so it is disarmed here whatever the
    // result. The NewHandle fault needs no reset, as the call counter moves past it.
    host.faults.openStringTableCode = 0;
    host.faults.openStringTableLeaveValue = false;

    // With both faults armed the string table's code wins, and it must be passed on unchanged; a
    // failing handle alone gives ErrOutOfMemory.
    const int32_t expected = tableCode != 0 ? tableCode : (handleFails ? ErrOutOfMemory : ErrNone);
    if (code != expected) {
        FailRun(run, "GlobalSetup returned " + std::to_string(code) + ", expected " +
                         std::to_string(expected));
    }
    if (code == ErrNone) {
        ++run.expectedLive;
        // The flags are tested by mask, so further flags are allowed, but the required ones must
        // all be there. The handle in the reply must be the one the host now holds in its context.
        if (host.reply.version != kVersionValue ||
            (host.reply.flags & GlobalSetupFlags) != GlobalSetupFlags ||
            host.context.globalData == nullptr ||
            host.reply.globalData != host.context.globalData) {
            FailRun(run, "GlobalSetup succeeded without its version, flags or GlobalData");
        }
        return;
    }
    // An exact comparison works because the flags were zeroed before the command: a success flag
    // set before the failure would show up here.
    if (host.reply.flags != ReplyErrorMessage ||
        std::strcmp(host.reply.message, kSetupFailedMessage) != 0) {
        FailRun(run, "a failed GlobalSetup did not leave exactly its message and flag");
    }
}

// Must succeed without a preceding setup too. Whether a handle is held is read before the command,
// which clears it, and only then does the expected count go down.
void StepGlobalSetdown(FuzzRun &run) {
    minihost::Host &host = *run.host;
    const bool holding = host.context.globalData != nullptr;
    const int32_t code = minihost::RunCommand(host, CommandGlobalSetdown);
    if (code != ErrNone) FailRun(run, "GlobalSetdown returned " + std::to_string(code));
    if (holding) --run.expectedLive;
    if (host.context.globalData != nullptr || host.reply.globalData != nullptr) {
        FailRun(run, "GlobalSetdown left a GlobalData handle in place");
    }
}

// A failing AddParam must end the declaration at once and have its own code returned; otherwise
// four parameters are expected in a fixed order.
void StepParamsSetup(FuzzRun &run) {
    minihost::Host &host = *run.host;
    // Zero-based position of the failing AddParam within this command. With 4 calls made and
    // failAddParamAt 6 it is 2, the third parameter; it is negative once that call lies in the
    // past.
    const int32_t failing = host.faults.failAddParamAt - host.record.addParamCalls;
    const bool fails = failing >= 0 && failing < 4;
    const int32_t code = minihost::RunCommand(host, CommandParamsSetup);
    if (fails) {
        // Slot 0 is the layer, so a failure at position 2 leaves the layer and two parameters, a
        // size of 3.
        if (code != host.faults.addParamCode || host.params.size() != size_t(1 + failing)) {
            FailRun(run, "ParamsSetup with AddParam " + std::to_string(failing) +
                             " failing returned " + std::to_string(code) + " after " +
                             std::to_string(host.params.size() - 1) + " parameters");
        }
        return;
    }
    // Colour, blur, intensity and glow type, in the order in which FillParams in
    // filtermain_frame.cpp writes their union members; another order would have it fill the wrong
    // member.
    static const int32_t kTypes[] = {ParamTypeColor, ParamTypeSlider, ParamTypeSlider,
                                     ParamTypePopup};
    if (code != ErrNone || host.params.size() != 5 || host.reportedParamCount != 5) {
        FailRun(run, "ParamsSetup returned " + std::to_string(code) + " with " +
                         std::to_string(host.params.size() - 1) + " parameters");
    }
    for (int i = 0; i < 4; ++i) {
        if (host.params[i + 1].type != kTypes[i]) FailRun(run, "a parameter of the wrong type");
    }
}

// The flags are not reset beforehand: About has to leave them as it found them and may change the
// message alone.
void StepAbout(FuzzRun &run) {
    minihost::Host &host = *run.host;
    const uint32_t flags = host.reply.flags;
    const int32_t code = minihost::RunCommand(host, CommandAbout);
    if (code != ErrNone || host.reply.flags != flags || !MessageTerminated(host.reply)) {
        FailRun(run, "About returned " + std::to_string(code) +
                         " or changed the flags or left the message open");
    }
}

void StepOtherCommand(FuzzRun &run) {
    static const int32_t kUnknown[] = {2, 5, 6, 7, 8, 9, 12, -1, INT32_MIN, INT32_MAX};
    FuzzedDataProvider &data = *run.data;
    int32_t command =
        data.ConsumeBool() ? data.PickValueInArray(kUnknown) : data.ConsumeIntegral<int32_t>();
    // The free draw can land on a real command; 2 stands in for it, a number that is also in the
    // list of unknown ones.
    if (KnownCommand(command)) command = 2;
    run.trace += "(" + std::to_string(command) + ")";
    minihost::Host &host = *run.host;
    // An unknown command must return success and leave the reply untouched byte for byte, so the
    // whole struct is copied first.
    const EffectReply before = host.reply;
    const int32_t code = minihost::RunCommand(host, command);
    if (code != ErrNone || std::memcmp(&before, &host.reply, sizeof before) != 0) {
        FailRun(run, "command " + std::to_string(command) + " returned " + std::to_string(code) +
                         " or changed the reply");
    }
}

// A known command without the records it needs: refused, nothing touched.
void StepNullRecords(FuzzRun &run) {
    static const int32_t kCommands[] = {CommandAbout,         CommandGlobalSetup,
                                        CommandGlobalSetdown, CommandParamsSetup,
                                        CommandFrameSetup,    CommandRender};
    FuzzedDataProvider &data = *run.data;
    minihost::Host &host = *run.host;
    const int32_t command = data.PickValueInArray(kCommands);
    const bool frameCommand = command == CommandFrameSetup || command == CommandRender;
    // The low four bits choose what is passed: 1 context, 2 reply, 4 parameter array, 8 output.
    // Even 15 with Render lacks something, because the array then holds five null slots.
    const uint8_t keep = data.ConsumeIntegral<uint8_t>();
    // Only the frame commands may keep the reply: the others would change
    // the instance's state, which is not what this step is about.
    HostContext *context = (keep & 1) ? &host.context : nullptr;
    EffectReply *reply = (frameCommand && (keep & 2)) ? &host.reply : nullptr;
    ParamSlot *noSlots[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    ParamSlot **params = (keep & 4) ? noSlots : nullptr;
    PixelBuffer *output = (keep & 8) ? &host.output : nullptr;
    run.trace += "(" + std::to_string(command) + "," + std::to_string(keep & 15) + ")";

    const EffectReply before = host.reply;
    // The call goes straight to filterMain, since RunCommand takes no records from its caller; the
    // scope for the host therefore has to be opened here.
    minihost::CurrentHostScope scope(host);
    const int32_t code = host.filterMain(command, context, reply, params, output);
    if (code == ErrNone) FailRun(run, "a command without its records was not refused");
    if (std::memcmp(&before, &host.reply, sizeof before) != 0) {
        FailRun(run, "a refused command changed the reply");
    }
}

// Registering again must add exactly one entry, and that entry must equal the first in its names,
// category and entry point.
void StepRegistration(FuzzRun &run) {
    minihost::Host &host = *run.host;
    const size_t before = host.registrations.size();
    const int32_t code = minihost::RunRegistration(host);
    if (code != ErrNone || host.registrations.size() != before + 1) {
        FailRun(run, "a repeated registration returned " + std::to_string(code));
    }
    const minihost::EffectRegistration &first = host.registrations.front();
    const minihost::EffectRegistration &last = host.registrations.back();
    if (first.nameKey != last.nameKey || first.matchName != last.matchName ||
        first.categoryKey != last.categoryKey || first.entryPointName != last.entryPointName) {
        FailRun(run, "a repeated registration offered another record");
    }
}

// The text stays in the host for later steps, and a second draw of the same row replaces it. Once
// row 8 is set, the out-of-memory message is no longer compared with its default.
void StepLocalize(FuzzRun &run) {
    FuzzedDataProvider &data = *run.data;
    const int32_t row = data.ConsumeIntegralInRange<int32_t>(0, 12);
    run.host->localized[RowKey(row)] = LocalizedText(data);
    run.trace += "(" + std::to_string(row) + ")";
}

// Counts from the next NewHandle call, so 1 hits the next command that allocates, be it a
// GlobalSetup or a Render. StepFrame disarms what is left after its Render.
void StepFailNewHandle(FuzzRun &run) {
    const int32_t n = run.data->ConsumeIntegralInRange<int32_t>(1, 4);
    minihost::FailNthNewHandleFromNow(*run.host, n);
    run.trace += "(" + std::to_string(n) + ")";
}

void StepFailAddParam(FuzzRun &run) {
    FuzzedDataProvider &data = *run.data;
    minihost::Host &host = *run.host;
    const int32_t k = data.ConsumeIntegralInRange<int32_t>(0, 3);
    int32_t code = data.ConsumeIntegral<int32_t>();
    // Zero would mean success and not a failure, so it is replaced.
    if (code == 0) code = 1;
    // Zero-based from the calls made so far: k = 0 fails the next AddParam. StepParamsSetup
    // subtracts the same counter to get k back.
    host.faults.failAddParamAt = host.record.addParamCalls + k;
    host.faults.addParamCode = code;
    run.trace += "(" + std::to_string(k) + "," + std::to_string(code) + ")";
}

void StepFailStringTable(FuzzRun &run) {
    FuzzedDataProvider &data = *run.data;
    minihost::Host &host = *run.host;
    int32_t code = data.ConsumeIntegral<int32_t>();
    // StepGlobalSetup takes a zero code to mean that no fault is armed.
    if (code == 0) code = 1;
    host.faults.openStringTableCode = code;
    host.faults.openStringTableLeaveValue = data.ConsumeBool();
    run.trace += "(" + std::to_string(code) + ")";
}

// A host whose tables lack some callbacks: every command must refuse or do
// without them, never call through a null pointer. The records are put back
// afterwards. GlobalSetup is tried only without what it cannot do without,
// so that a success never has to be set down without its callbacks.
void StepMissingCallbacks(FuzzRun &run) {
    // GlobalSetdown is left out: a working one gives back a handle, which the unchanged handle
    // count demanded below would not allow.
    static const int32_t kCommands[] = {CommandAbout, CommandGlobalSetup, CommandParamsSetup,
                                        CommandFrameSetup, CommandRender};
    FuzzedDataProvider &data = *run.data;
    minihost::Host &host = *run.host;
    const int32_t command = data.PickValueInArray(kCommands);
    const uint16_t missing = data.ConsumeIntegral<uint16_t>();
    run.trace += "(" + std::to_string(command) + "," + std::to_string(missing) + ")";
    const HostContext savedContext = host.context;
    const HostUtilities savedUtilities = host.utilities;
    const int32_t liveBefore = minihost::LiveHandleCount(host);

    if (command == CommandGlobalSetup) {
        // Removes exactly one thing GlobalSetup depends on; a value of 7, for example, gives 1 and
        // takes away NewHandle.
        switch (missing % 3) {
            case 0: host.context.OpenStringTable = nullptr; break;
            case 1: host.utilities.NewHandle = nullptr; break;
            default: host.context.utilities = nullptr; break;
        }
    } else {
        HostUtilities &u = host.utilities;
        // Each bit removes one callback independently: 0x084 takes FillBuffer and DisposeHandle.
        // With none of the eleven bits set the command runs with its full tables.
        if (missing & 0x001) host.context.AddParam = nullptr;
        if (missing & 0x002) host.context.GetString = nullptr;
        if (missing & 0x004) u.FillBuffer = nullptr;
        if (missing & 0x008) u.CopyBuffer = nullptr;
        if (missing & 0x010) u.IteratePixels8 = nullptr;
        if (missing & 0x020) u.NewHandle = nullptr;
        if (missing & 0x040) u.LockHandle = nullptr;
        if (missing & 0x080) u.DisposeHandle = nullptr;
        if (missing & 0x100) u.CopyText = nullptr;
        if (missing & 0x200) u.FormatText = nullptr;
        if (missing & 0x400) host.context.utilities = nullptr;
    }
    const int32_t code = minihost::RunCommand(host, command);
    // Put back before any check, and before later steps, which need the callbacks again, above all
    // to give handles back. The context goes back as a whole, including its utilities pointer.
    host.context = savedContext;
    host.utilities = savedUtilities;
    if (command == CommandGlobalSetup && code == ErrNone) {
        FailRun(run, "GlobalSetup succeeded without the callbacks it needs");
    }
    // The other commands may succeed or refuse, so their code is not judged, but the balance of
    // handles is: a Render without DisposeHandle must not keep one it took.
    if (minihost::LiveHandleCount(host) != liveBefore) {
        FailRun(run, "a command without some callbacks kept or gave back a handle");
    }
}
