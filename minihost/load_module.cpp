// Loading a module file as a host does: the file checked and copied
// (module_file.cpp), dlopen of that copy, the registration call with the
// host's callback, and resolution of the command entry by the name the
// module registered. Unloading reports what the module left behind.
//
// Errors come back as text (with dlerror's words) rather than being printed,
// so the tool and the tests decide what to show.
#include "minihost/internal.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace minihost {

namespace {

// dlerror's words, with the name the loader knows the copy by replaced by
// the path the module was asked for.
std::string DlErrorText(const Host &host, const std::string &path) {
    // dlerror hands out its pending message once and then forgets it, so the text is copied into a
    // string straight away. It is null when nothing is pending.
    const char *text = dlerror();
    std::string words = text != nullptr ? std::string(text) : std::string("no reason given");
    if (host.moduleCopy == nullptr) return words;
    std::string loadPath = LoadPathOf(*host.moduleCopy);
    // Each search resumes behind the path just put in. With load path "/a" and path "/a/b",
    // searching again from the same spot would match the new text without end.
    for (size_t at = words.find(loadPath); at != std::string::npos;
         at = words.find(loadPath, at + path.size()))
        words.replace(at, loadPath.size(), path);
    return words;
}

void SetError(std::string *error, const std::string &text) {
    if (error != nullptr) *error = text;
}

// Also serves a load that failed halfway, when library is still null. Both function pointers point
// into the library and are dropped with it, and the copy is released only after dlclose. The
// registrations stay, as they hold their own strings.
void CloseLibrary(Host &host) {
    if (host.library != nullptr) dlclose(host.library);
    host.library = nullptr;
    host.pluginDataEntry = nullptr;
    host.filterMain = nullptr;
    host.moduleCopy = nullptr;
}

// strnlen gives MaxStringBytes when no terminating zero lies within that many bytes, so the
// longest text accepted is 4095 bytes. On false, out is left as it was.
bool BoundedText(const char *text, std::string *out) {
    if (text == nullptr) return false;
    size_t length = strnlen(text, MaxStringBytes);
    if (length == MaxStringBytes) return false;
    out->assign(text, length);
    return true;
}

void ReportLeftovers(Host &host) {
    for (auto &entry : host.handles) {
        if (entry->disposed) continue;
        ReportProblem(&host, "handle " + std::to_string(entry->id) + " of " +
                                 std::to_string(entry->size) + " bytes was never disposed");
        // Freed by capacity, which can be larger than the size the module asked for.
        FreeFrameMemory(entry->block, static_cast<size_t>(entry->capacity));
        entry->block = nullptr;
        // The entry stays in the list, and this mark keeps a second pass from reporting or freeing
        // it again.
        entry->disposed = true;
    }
    for (auto &table : host.tables) {
        if (!table->open) continue;
        ReportProblem(&host, "string table \"" + table->tag + "\" was never closed");
        ForgetOpenTable(*table);
    }
}

}  // namespace

int32_t RegisterEffectCallbackOfHost(void *hostData, const char *nameKey, const char *matchName,
                                     const char *categoryKey, const char *entryPointName,
                                     int32_t kind, int32_t firstValue, int32_t secondValue,
                                     int32_t reserved) {
    // hostData is the Host address that RunRegistration gave the module. When null, the host set
    // for this thread by CurrentHostScope stands in.
    Host *host = hostData != nullptr ? static_cast<Host *>(hostData) : CurrentHost();
    if (host == nullptr) return HostErrNotReady;
    EffectRegistration registration;
    if (!BoundedText(nameKey, &registration.nameKey) ||
        !BoundedText(matchName, &registration.matchName) ||
        !BoundedText(categoryKey, &registration.categoryKey) ||
        !BoundedText(entryPointName, &registration.entryPointName)) {
        ReportProblem(host, "registration with a null or unterminated text");
        return HostErrBadArgument;
    }
    registration.kind = kind;
    registration.firstValue = firstValue;
    registration.secondValue = secondValue;
    registration.reserved = reserved;
    // Recorded before the code is returned, so a registration refused by an injected fault still
    // shows in the list.
    host->registrations.push_back(registration);
    return host->faults.registrationRefusalCode;
}

int32_t RunRegistration(Host &host) {
    if (host.pluginDataEntry == nullptr) return HostErrNotReady;
    CurrentHostScope scope(host);
    return host.pluginDataEntry(&host, RegisterEffectCallbackOfHost);
}

bool LoadModule(Host &host, const std::string &path, std::string *error) {
    if (host.library != nullptr) {
        SetError(error, "a module is already loaded");
        return false;
    }
    std::string problem;
    host.moduleCopy = OpenCheckedModule(host, path, &problem);
    if (host.moduleCopy == nullptr) {
        SetError(error, "cannot load module \"" + path + "\": " + problem);
        return false;
    }
    // Clears any older message, so that DlErrorText can only report the call that follows.
    dlerror();
    // RTLD_NOW makes an unresolved function fail here and not in the middle of a command;
    // RTLD_LOCAL keeps the module's symbols from resolving those of libraries loaded later.
    host.library = dlopen(LoadPathOf(*host.moduleCopy).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (host.library == nullptr) {
        // The text is built before CloseLibrary, which drops the copy whose name DlErrorText
        // replaces and may disturb dlerror's message.
        SetError(error, "cannot load module \"" + path + "\": " + DlErrorText(host, path));
        CloseLibrary(host);
        return false;
    }
    dlerror();
    host.pluginDataEntry = reinterpret_cast<PluginDataEntryFunctionType>(
        dlsym(host.library, "PluginDataEntryFunction"));
    if (host.pluginDataEntry == nullptr) {
        SetError(error, "module \"" + path +
                            "\" has no PluginDataEntryFunction: " + DlErrorText(host, path));
        CloseLibrary(host);
        return false;
    }
    // RunRegistration appends, so records of an earlier module would otherwise come first and
    // front() below would name the wrong entry point.
    host.registrations.clear();
    int32_t code = RunRegistration(host);
    if (code != 0) {
        SetError(error, "registration of \"" + path + "\" failed with code " +
                            std::to_string(code) +
                            (code == host.faults.registrationRefusalCode
                                 ? " (the host's registration callback refused it)"
                                 : ""));
        CloseLibrary(host);
        return false;
    }
    if (host.registrations.empty()) {
        SetError(error, "module \"" + path + "\" registered no effect");
        CloseLibrary(host);
        return false;
    }
    // Only the first registration's entry point is resolved; further ones are just kept in the
    // list.
    const std::string &entryName = host.registrations.front().entryPointName;
    dlerror();
    host.filterMain = reinterpret_cast<FilterMainFunction>(dlsym(host.library, entryName.c_str()));
    if (host.filterMain == nullptr) {
        SetError(error, "module \"" + path + "\" has no entry point \"" + entryName +
                            "\": " + DlErrorText(host, path));
        CloseLibrary(host);
        return false;
    }
    return true;
}

// Leftovers go first, while the library is still mapped, because open tables point at the module's
// own slots.
void UnloadModule(Host &host) {
    ReportLeftovers(host);
    ForgetFrameSetup(host);
    FreeSpareBlocks(host);
    CloseLibrary(host);
}

}  // namespace minihost
