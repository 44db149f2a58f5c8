/*
 * Answers a repository's questions with safe defaults for empty parts: no mirror test is not live,
 * no queue stores nothing, no clock falls back to the installed one.
 */
#include "cloud/cloud_gate.h"

#include "cloud/queued_action_repository_impl.h"

namespace pos {

bool CloudGate::live() const { return mirrorLive && mirrorLive(); }

bool CloudGate::storesActions() const { return queue && queue->storesActions(); }

QString CloudGate::nowText() const { return clock ? clock->nowText() : syncedNowText(); }

QDateTime CloudGate::now() const { return clock ? clock->now() : syncedNow(); }

}  // namespace pos
