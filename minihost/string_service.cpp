// The host's private string service: OpenStringTable reads the module's
// descriptor and its "key=default text" slots into a table of the host's,
// GetString hands back a row's text (the localized one when the host has a
// text for the row's key), CloseStringTable closes it.
//
// Everything read from the module is bounded: the slot count, and each text's
// length. While a table is open the service marks each row slot's first
// service word with its row number plus one (the words are the service's to
// use), and clears the marks on close; several hosts in one process that
// open the same module's table share its marks.
#include "minihost/internal.h"

#include <cstring>
#include <map>
#include <mutex>

namespace minihost {

namespace {

const char emptyText[] = "";

bool ReadRow(const char *text, StringTable &table,
             const std::map<std::string, std::string> &localized) {
    size_t length = strnlen(text, MaxStringBytes);
    if (length == MaxStringBytes) return false;
    std::string row(text, length);
    size_t equals = row.find('=');
    std::string key = equals == std::string::npos ? std::string() : row.substr(0, equals);
    std::string fallback = equals == std::string::npos ? row : row.substr(equals + 1);
    auto found = key.empty() ? localized.end() : localized.find(key);
    table.keys.push_back(key);
    table.texts.push_back(found != localized.end() ? found->second : fallback);
    return true;
}

// Builds the table from a descriptor; a code when it cannot be read.
int32_t ReadDescriptor(Host &host, const StringTableDescriptor *descriptor, StringTable &table) {
    if (descriptor == nullptr || descriptor->slots == nullptr || descriptor->slotCount < 1 ||
        descriptor->slotCount > MaxStringSlots) {
        ReportProblem(&host, "OpenStringTable with an unreadable descriptor");
        return HostErrBadTable;
    }
    if (descriptor->tag != nullptr)
        table.tag.assign(descriptor->tag, strnlen(descriptor->tag, MaxStringBytes));
    int64_t slot = 0;
    for (; slot < descriptor->slotCount; ++slot) {
        const char *text = descriptor->slots[slot].text;
        if (text == nullptr) break;
        if (!ReadRow(text, table, host.localized)) {
            ReportProblem(&host, "string table row " + std::to_string(slot) + " is not terminated");
            return HostErrBadTable;
        }
    }
    if (slot == descriptor->slotCount)
        ReportProblem(&host, "string table has no terminating slot within its slot count");
    table.slots = descriptor->slots;
    return 0;
}

// The slots are the module's static data, shared by every host in the
// process that loaded it: the marks are set by the first open and cleared by
// the last close, counted under one lock.
std::mutex &MarkLock() {
    static std::mutex lock;
    return lock;
}

std::map<const LocalizedString *, int64_t> &OpenCounts() {
    static std::map<const LocalizedString *, int64_t> counts;
    return counts;
}

void MarkSlots(StringTable &table, bool open) {
    std::lock_guard<std::mutex> guard(MarkLock());
    int64_t &count = OpenCounts()[table.slots];
    count += open ? 1 : -1;
    if (count != (open ? 1 : 0)) return;
    if (count == 0) OpenCounts().erase(table.slots);
    for (size_t row = 0; row < table.texts.size(); ++row)
        table.slots[row].serviceWords[0] = open ? static_cast<int64_t>(row) + 1 : 0;
}

StringTable *FindTable(Host &host, const void *table) {
    for (auto &candidate : host.tables)
        if (candidate.get() == table) return candidate.get();
    return nullptr;
}

// Opens a table from the descriptor in *variable; on success *variable holds it.
int32_t OpenFromDescriptor(Host &host, void **variable) {
    auto table = std::make_unique<StringTable>();
    int32_t code =
        ReadDescriptor(host, static_cast<const StringTableDescriptor *>(*variable), *table);
    if (code != 0) return code;
    table->open = true;
    MarkSlots(*table, true);
    *variable = table.get();
    host.tables.push_back(std::move(table));
    return 0;
}

}  // namespace

void ForgetOpenTable(StringTable &table) {
    std::lock_guard<std::mutex> guard(MarkLock());
    auto found = OpenCounts().find(table.slots);
    if (found != OpenCounts().end() && --found->second == 0) OpenCounts().erase(found);
    table.open = false;
}

int32_t OpenStringTableCallback(void **table, int32_t format) {
    Host *host = CurrentHost();
    if (host == nullptr) return HostErrNotReady;
    host->record.openStringTableCalls++;
    if (table == nullptr) {
        ReportProblem(host, "OpenStringTable with no variable");
        return HostErrBadArgument;
    }
    if (host->faults.openStringTableCode != 0) {
        if (!host->faults.openStringTableLeaveValue || OpenFromDescriptor(*host, table) != 0)
            *table = nullptr;
        return host->faults.openStringTableCode;
    }
    if (format != StringTableFormat) {
        ReportProblem(host, "OpenStringTable with format " + std::to_string(format));
        return HostErrBadTable;
    }
    return OpenFromDescriptor(*host, table);
}

const char *GetStringCallback(void *table, int32_t row, int32_t, int32_t) {
    Host *host = CurrentHost();
    if (host == nullptr) return emptyText;
    host->record.getStringCalls++;
    StringTable *found = FindTable(*host, table);
    if (found == nullptr || !found->open) {
        ReportProblem(host, "GetString on a table that is not open");
        return emptyText;
    }
    if (row < 0 || static_cast<size_t>(row) >= found->texts.size()) {
        ReportProblem(host, "GetString of row " + std::to_string(row) + " outside the table");
        return emptyText;
    }
    return found->texts[static_cast<size_t>(row)].c_str();
}

int32_t CloseStringTableCallback(void **table) {
    Host *host = CurrentHost();
    if (host == nullptr) return HostErrNotReady;
    host->record.closeStringTableCalls++;
    if (table == nullptr) {
        ReportProblem(host, "CloseStringTable with no variable");
        return HostErrBadArgument;
    }
    StringTable *found = FindTable(*host, *table);
    if (found == nullptr || !found->open) {
        ReportProblem(host, found == nullptr ? "CloseStringTable of an unknown table"
                                             : "CloseStringTable of a table already closed");
        return HostErrBadTable;
    }
    MarkSlots(*found, false);
    found->open = false;
    *table = nullptr;
    return 0;
}

}  // namespace minihost
