#pragma once
// The host side of the soak: the whole program (its composition, screens and
// holders) in a process of its own, started by the soak's driver. It opens a
// new standalone store in its own data folder, seeds products and customers,
// pairs the driver's devices, shows the history and hosts on 127.0.0.1 only.
//
// It talks to the driver in lines. On standard output:
//   READY <port> <fingerprint> <storeId> <products> <customers>
//   STATS <maxUiPauseMs> <warnings> <dataRevision> <lineWarnings> <sqliteMb>
//         <heapInUseMb> <heapHeldMb> <liveObjects>
//   STAGES <queue p50> <p99> <transaction p50> <p99> <to flush p50> <p99>
//          <flush p50> <p99> <max> <flushes> <batches a flush> <% overlapped>
// On standard input: "stats" (the figures since the last ask), "stages"
// (where the push answers' time went since the last ask), "export"
// (writes the store file beside it), "quit".

#include <QString>

namespace pos::bench {

inline constexpr int kSoakProducts = 2000;
inline constexpr int kSoakCustomers = 100;
inline constexpr qint64 kSoakStartStock = 1000000000;

// The devices' tokens: "soak-token-<i>" for device i.
QString soakToken(int device);
QString soakDeviceId(int device);
// The product and customer ids the host seeds: 1..count.

// Runs the host until "quit"; the process's exit code.
int runSoakHost(int argc, char** argv, int devices);

}  // namespace pos::bench
