#pragma once
// The main() of every benchmark: the allocator set as the program sets it, Qt's
// application object (the code under test answers through its event loop, and
// the screens need a platform), then Google Benchmark with its own arguments.

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <type_traits>

#include "data/platform/memory_tuning.h"

namespace pos::bench {

template <class App = QCoreApplication>
int runBenchmarks(int argc, char** argv) {
  keepFreedMemoryForReuse();
  if constexpr (!std::is_same_v<App, QCoreApplication>) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  App app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace pos::bench
