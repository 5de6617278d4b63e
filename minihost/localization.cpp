// Reads a localization file: one "key=text" line per text. Keys are the
// part of a string-table row before its "="; the texts replace the default
// texts of tables opened afterwards, so localized (or deliberately long)
// names can be tried without touching the module. A file with a bad line, or
// one that cannot be read to its end, is refused and changes nothing.
#include "minihost/internal.h"

#include <fstream>
#include <map>

namespace minihost {

bool LoadLocalization(Host &host, const std::string &path, std::string *error) {
    std::ifstream file(path);
    if (!file) {
        if (error != nullptr) *error = "cannot read localization file \"" + path + "\"";
        return false;
    }
    std::map<std::string, std::string> texts;  // kept only when the whole file is read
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
        texts[line.substr(0, equals)] = line.substr(equals + 1);
    }
    // The loop also ends on a read error, which is not the end of the file.
    if (file.bad()) {
        if (error != nullptr)
            *error = "read error in localization file \"" + path + "\" after line " +
                     std::to_string(lineNumber);
        return false;
    }
    for (auto &text : texts) host.localized[text.first] = std::move(text.second);
    return true;
}

}  // namespace minihost
