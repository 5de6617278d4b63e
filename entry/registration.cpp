// Registration: the module's effects, offered one by one to the host's
// callback until it refuses one. The table is built afresh for every call and
// released before it returns, so the host must copy the texts it keeps.
#include "entry/registration.h"

#include <new>

namespace {

// Same for every record; the host reads them as the record's kind and version
// numbers.
constexpr int32_t kRecordValue13 = 13;
constexpr int32_t kRecordValue21 = 21;

int32_t OfferRecords(const RegistrationTable &table, void *hostData,
                     RegisterEffectCallback callback) {
    int32_t result = ErrNone;
    for (const EffectRecord &record : table) {
        if (result != ErrNone) break;
        result = callback(hostData, record.nameKey.c_str(), record.matchName.c_str(),
                          record.categoryKey.c_str(), record.entryPointName.c_str(),
                          EffectRecordKind, kRecordValue13, kRecordValue21, record.reserved);
    }
    return result;
}

}  // namespace

void BuildRegistrationTable(RegistrationTable *table) {
    EffectRecord record = {
        "$$$/Vela/Effect/Name/OrvaneInnerGlow=Orvane Inner Glow",
        "KOVA Tavi Inner Glow",
        "$$$/Tessel/FiltersAndEffects/Category/OrvaneLayerEffects=Orvane Layer Effects",
        "FilterMain",
        0,
    };
    table->push_back(record);
}

extern "C" __attribute__((visibility("default"))) int32_t PluginDataEntryFunction(
    void *hostData, RegisterEffectCallback callback) {
    if (callback == nullptr) return ErrInvalidArgument;
    // No exception may cross into the host: a table that cannot be had is
    // reported as out of memory.
    try {
        RegistrationTable table;
        BuildRegistrationTable(&table);
        return OfferRecords(table, hostData, callback);
    } catch (const std::bad_alloc &) { return ErrOutOfMemory; }
}
