// What the module tells the host when it scans its plug-ins.
#ifndef INNERGLOW_ENTRY_REGISTRATION_H
#define INNERGLOW_ENTRY_REGISTRATION_H

#include <string>
#include <vector>

#include "host/effect_host.h"

struct EffectRecord {
    std::string nameKey;
    std::string matchName;
    std::string categoryKey;
    std::string entryPointName;
    int32_t reserved;
};

using RegistrationTable = std::vector<EffectRecord>;

// Appends the inner glow's record to an empty table.
void BuildRegistrationTable(RegistrationTable *table);

#endif
