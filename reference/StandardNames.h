#pragma once
// How a published standard's id ("ISO 4032:2012") is matched and where its figures live.

#include <string>

namespace reference {

// The id cut before its first ":", keeping only ASCII letters and digits, lower-cased:
// "ISO 4032:2012", "iso4032" and "ISO-4032" all give "iso4032".
std::string standardKey(const std::string& id);

// The name of the standards file of an id: each run of blanks, "/" and ":" becomes one "-",
// plus ".json" ("ISO 4032:2012" is "ISO-4032-2012.json").
std::string standardFileName(const std::string& id);

}  // namespace reference
