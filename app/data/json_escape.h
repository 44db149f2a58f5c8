#pragma once
// The escapes of a JSON string, shared by the readers that walk JSON text
// themselves (a snapshot in memory, a store file as it inflates). Each reader
// keeps its own way of taking bytes and of failing; the escape rules are here
// once.

#include <QByteArray>

namespace pos {

// The UTF-8 bytes of one code point.
inline void appendUtf8CodePoint(QByteArray& out, char32_t cp) {
  if (cp < 0x80) {
    out.append(char(cp));
  } else if (cp < 0x800) {
    out.append(char(0xC0 | (cp >> 6)));
    out.append(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.append(char(0xE0 | (cp >> 12)));
    out.append(char(0x80 | ((cp >> 6) & 0x3F)));
    out.append(char(0x80 | (cp & 0x3F)));
  } else {
    out.append(char(0xF0 | (cp >> 18)));
    out.append(char(0x80 | ((cp >> 12) & 0x3F)));
    out.append(char(0x80 | ((cp >> 6) & 0x3F)));
    out.append(char(0x80 | (cp & 0x3F)));
  }
}

// Appends the escape that follows a backslash to `out` as UTF-8.
//   take()            the next byte of the text (fails itself at the end);
//   takeUnicodeMark() takes the two bytes "\u" when they come next, else
//                     takes nothing and answers false;
//   fail()            does not return (it throws).
// A surrogate pair becomes its code point; a lone half becomes U+FFFD.
template <class Take, class TakeUnicodeMark, class Fail>
void appendJsonEscape(QByteArray& out, Take&& take, TakeUnicodeMark&& takeUnicodeMark, Fail&& fail) {
  auto hex4 = [&] {
    char32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = take();
      v <<= 4;
      if (h >= '0' && h <= '9')
        v |= char32_t(h - '0');
      else if (h >= 'a' && h <= 'f')
        v |= char32_t(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        v |= char32_t(h - 'A' + 10);
      else
        fail();
    }
    return v;
  };
  switch (take()) {
    case '"': out.append('"'); break;
    case '\\': out.append('\\'); break;
    case '/': out.append('/'); break;
    case 'b': out.append('\b'); break;
    case 'f': out.append('\f'); break;
    case 'n': out.append('\n'); break;
    case 'r': out.append('\r'); break;
    case 't': out.append('\t'); break;
    case 'u': {
      char32_t cp = hex4();
      if (cp >= 0xD800 && cp <= 0xDFFF) {
        if (cp <= 0xDBFF && takeUnicodeMark()) {
          const char32_t low = hex4();
          cp = low >= 0xDC00 && low <= 0xDFFF ? 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00) : 0xFFFD;
        } else {
          cp = 0xFFFD;
        }
      }
      appendUtf8CodePoint(out, cp);
      break;
    }
    default: fail();
  }
}

}  // namespace pos
