#pragma once
// Small text helpers shared by every layer.

#include <string>
#include <string_view>
#include <vector>

namespace base {

inline constexpr const char* kBlanks = " \t\r\n";

// `text` without leading and trailing bytes from `blanks`.
std::string trim(const std::string& text, const char* blanks = kBlanks);

bool startsWith(const std::string& text, const std::string& prefix);
bool endsWith(const std::string& text, const std::string& suffix);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values beyond
// U+10FFFF).
bool isUtf8(const std::string& text);

// `text` with every byte that is not part of a well-formed UTF-8 character replaced by
// U+FFFD, for showing bytes that came from outside.
std::string asUtf8(const std::string& text);

// The one normal form for matching a person's words: white space, double quotes and
// apostrophes dropped, commas turned into full stops, ASCII letters lower-cased. "Socket
// Cap" becomes "socketcap", "M2,5" becomes "m2.5".
std::string norm(std::string_view text);

// `text` in single quotes, as messages name the value they are about.
std::string inQuotes(const std::string& text);

// A file path as it goes into a URI: every byte but the unreserved characters
// (A-Z a-z 0-9 - . _ ~) and "/" percent-encoded.
std::string percentEncodedPath(const std::string& path);

// The items with `separator` between each two.
std::string joined(const std::vector<std::string>& items, const std::string& separator);

}  // namespace base
