#pragma once
// The main() of every benchmark: the allocator set as the program sets it, Qt's
// application object (the code under test answers through its event loop, and
// the screens need a platform), then Google Benchmark with its own arguments.

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <cstring>
#include <type_traits>
#include <vector>

#include "data/platform/memory_tuning.h"

namespace pos::bench {

// The JSON file written as each benchmark ends, not only at exit: a program
// stopped by a time limit keeps the rows it finished (scripts/bench_table.py
// reads a file cut short).
class FlushingJsonReporter : public benchmark::JSONReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    JSONReporter::ReportRuns(runs);
    GetOutputStream().flush();
  }
};

inline bool writesJsonFile(int argc, char** argv) {
  bool out = false, json = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--benchmark_out=", 16) == 0) out = true;
    if (std::strncmp(argv[i], "--benchmark_out_format=", 23) == 0) json = std::strcmp(argv[i] + 23, "json") == 0;
  }
  return out && json;
}

template <class App = QCoreApplication>
int runBenchmarks(int argc, char** argv) {
  keepFreedMemoryForReuse();
  if constexpr (!std::is_same_v<App, QCoreApplication>) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  App app(argc, argv);
  const bool flushJson = writesJsonFile(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (flushJson) {
    FlushingJsonReporter file;
    benchmark::RunSpecifiedBenchmarks(nullptr, &file);
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace pos::bench
