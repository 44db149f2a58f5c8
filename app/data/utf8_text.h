#pragma once
// Short UTF-8 texts read from the store, decoded as QString::fromUtf8 does.

#include <QString>
#include <QtGlobal>

namespace pos {

// Exactly QString::fromUtf8(bytes, size), quicker for the plain ASCII texts a
// list holds by the hundred thousand (numbers, times, names): an ASCII text is
// copied wide into a text of its size, without the decoder's own pass.
inline QString utf8Text(const char* bytes, qsizetype size) {
  if (!bytes || size <= 0) return QString::fromUtf8(bytes, size);
  unsigned char high = 0;
  for (qsizetype i = 0; i < size; ++i) high |= static_cast<unsigned char>(bytes[i]);
  if (high & 0x80) return QString::fromUtf8(bytes, size);
  QString text(size, Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(text.data());
  for (qsizetype i = 0; i < size; ++i) out[i] = char16_t(static_cast<unsigned char>(bytes[i]));
  return text;
}

}  // namespace pos
