#pragma once
// How urgent a known update is; the settings badge and the update pages read it.

namespace pos {

enum class UpdateLevel { none, available, required };

}  // namespace pos
