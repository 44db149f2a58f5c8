#pragma once
// The row model of each captured table, by its name: the reader the lists,
// documents and the history read a stored row with. Used where rows arrive
// from elsewhere, to keep only rows the screens can read.

#include <QString>
#include <optional>

#include "data/result.h"
#include "data/row_map.h"

namespace pos {

// The reader's error for a row of `table`; none when the row reads, or when
// the table has no row model. Its message names "<Table>.<column>".
std::optional<Error> rowModelError(const QString& table, const RowMap& row);
// The error says a value the model needs is missing or none (not a value of
// another kind).
bool isMissingValue(const Error& error);

}  // namespace pos
