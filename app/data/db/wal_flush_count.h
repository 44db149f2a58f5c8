#pragma once
#include <QtGlobal>

namespace pos {

// How many commits so far asked the store file's checkpointer to flush the
// log after them (every file of the process). Only commits that did not wait
// for the disk themselves ask; a flushed commit asking as well would cost a
// second flush of the same frames. For tests and diagnostics.
quint64 walFlushesAsked();

}  // namespace pos
