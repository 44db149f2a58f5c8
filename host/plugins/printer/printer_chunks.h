#pragma once
// How the printer plug-in cuts a write into the pieces a link takes at once.

#include <QByteArray>
#include <QList>

namespace pos::host {

// A GATT write carries at most this many bytes on the printers we meet.
inline constexpr int kBleChunkBytes = 128;
// An RFCOMM write is handed to the socket in pieces of this size.
inline constexpr int kRfcommChunkBytes = 512;

// Consecutive pieces of at most chunkSize bytes (the last one shorter); none for
// empty data. A size of zero or less takes largest; a bigger one is capped at it.
QList<QByteArray> splitIntoChunks(const QByteArray& data, int chunkSize, int largest);

}  // namespace pos::host
