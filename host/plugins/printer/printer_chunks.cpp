/*
 * Cuts printer data into consecutive pieces no longer than the link takes.
 */
#include "plugins/printer/printer_chunks.h"

namespace pos::host {

QList<QByteArray> splitIntoChunks(const QByteArray& data, int chunkSize, int largest) {
  // With largest 128, 20 stays 20, while 0 and 200 both give 128.
  const int size = chunkSize > 0 && chunkSize <= largest ? chunkSize : largest;
  QList<QByteArray> out;
  if (size <= 0) return out;
  for (qsizetype at = 0; at < data.size(); at += size) out << data.mid(at, size);
  return out;
}

}  // namespace pos::host
