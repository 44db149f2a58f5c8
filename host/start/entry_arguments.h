#pragma once
// The arguments handed to the application's entry: the command line without
// the program's own path, each one as UTF-8. An argument that is not valid
// text becomes "" in its place, so the others keep their positions.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pos::host {

// Strict UTF-16 to UTF-8: "" when the text holds an unpaired surrogate.
std::string utf16ToUtf8(std::u16string_view text);
// "" when the bytes are not well-formed UTF-8 (overlong forms, surrogates and
// values above U+10FFFF included).
bool isValidUtf8(std::string_view bytes);

using Utf16Converter = std::function<std::string(std::u16string_view)>;

// argv as the system split it, the program's path first.
std::vector<std::string> entryArgumentsFromUtf16(const std::vector<std::u16string>& argv,
                                                 const Utf16Converter& convert = utf16ToUtf8);
std::vector<std::string> entryArgumentsFromBytes(const std::vector<std::string>& argv);

}  // namespace pos::host
