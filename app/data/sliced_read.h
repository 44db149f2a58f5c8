#pragma once

#include <QList>

#include <utility>

namespace pos {

// Reads up to `limit` rows from `offset` a slice of `slice` rows at a time
// and joins them: readSlice(count, offset) returns at most count rows, and
// fewer only at the end. The caller holds one read transaction around it so
// the slices follow on exactly; a long read then never holds every raw row
// besides what is made of them.
template <typename ReadSlice>
auto readInSlices(int limit, int offset, int slice, ReadSlice&& readSlice) {
  using Rows = decltype(readSlice(0, 0));
  Rows out;
  const int wanted = qMax(0, limit);
  const int from = qMax(0, offset);
  for (int read = 0; read < wanted;) {
    const int count = qMin(slice, wanted - read);
    Rows rows = readSlice(count, from + read);
    const qsizetype got = rows.size();
    if (out.isEmpty())
      out = std::move(rows);
    else
      out.append(std::move(rows));
    if (got < count) break;
    read += count;
  }
  return out;
}

}  // namespace pos
