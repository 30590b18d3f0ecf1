#include "reference/StandardNames.h"

namespace reference {

std::string standardKey(const std::string& id) {
    std::string key;
    for (char c : id.substr(0, id.find(':'))) {
        if (c >= 'A' && c <= 'Z') key += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key += c;
    }
    return key;
}

std::string standardFileName(const std::string& id) {
    std::string name;
    bool inRun = false;
    for (char c : id) {
        bool separator = c == ' ' || c == '/' || c == ':';
        if (separator && !inRun) name += '-';
        if (!separator) name += c;
        inRun = separator;
    }
    return name + ".json";
}

}  // namespace reference
