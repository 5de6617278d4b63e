// Reads a localization file: one "key=text" line per text. Keys are the
// part of a string-table row before its "="; the texts replace the default
// texts of tables opened afterwards, so localized (or deliberately long)
// names can be tried without touching the module.
#include "minihost/internal.h"

#include <fstream>

namespace minihost {

bool LoadLocalization(Host &host, const std::string &path, std::string *error) {
    std::ifstream file(path);
    if (!file) {
        if (error != nullptr) *error = "cannot read localization file \"" + path + "\"";
        return false;
    }
    std::string line;
    int lineNumber = 0;
    while (std::getline(file, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0) {
            if (error != nullptr)
                *error = path + ":" + std::to_string(lineNumber) + ": expected key=text";
            return false;
        }
        host.localized[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return true;
}

}  // namespace minihost
