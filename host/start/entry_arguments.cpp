/*
 * Turns raw command-line arguments into UTF-8 strings for the application's entry. There are two
 * routes: UTF-16 arguments go through a converter, by default utf16ToUtf8, while byte arguments
 * are only checked by isValidUtf8 and copied unchanged. Both skip the first element and replace
 * bad text with an empty string rather than dropping it.
 */
#include "start/entry_arguments.h"

#include <cstdint>

namespace pos::host {

namespace {

// The value must be a valid code point, as no check is made here. U+20AC takes the three-byte
// branch and gives E2 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // Three bytes per unit is the upper bound: a single unit needs at most three, and a surrogate
  // pair needs four for its two units.
  out.reserve(text.size() * 3);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= text.size()) return {};
      const char16_t low = text[i + 1];
      if (low < 0xDC00 || low > 0xDFFF) return {};
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      appendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return {};
    } else {
      appendUtf8(out, u);
    }
  }
  return out;
}

bool isValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    int extra = 0;
    char32_t cp = 0;
    // The smallest value that needs this many bytes; anything lower is an overlong form.
    char32_t min = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, cp = b & 0x07, min = 0x10000;
    } else {
      return false;
    }
    // i + extra is the index of the last byte needed, so a sequence cut off by the end is refused
    // before the loop reads past it.
    if (i + extra >= bytes.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<std::uint8_t>(bytes[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // C0 AF decodes to 0x2F, below the minimum of 0x80, and is refused; ED A0 80 decodes to the
    // surrogate 0xD800 and is refused too.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

std::vector<std::string> entryArgumentsFromUtf16(const std::vector<std::u16string>& argv,
                                                 const Utf16Converter& convert) {
  std::vector<std::string> out;
  // Starting at 1 also covers an empty argv, which gives an empty list. Empty arguments never
  // reach the converter.
  for (std::size_t i = 1; i < argv.size(); ++i) out.push_back(argv[i].empty() ? std::string() : convert(argv[i]));
  return out;
}

std::vector<std::string> entryArgumentsFromBytes(const std::vector<std::string>& argv) {
  std::vector<std::string> out;
  for (std::size_t i = 1; i < argv.size(); ++i) out.push_back(isValidUtf8(argv[i]) ? argv[i] : std::string());
  return out;
}

}  // namespace pos::host
