// Runs the benchmarks of a program and prints, after Google Benchmark's
// figures, each benchmark's time per iteration against a peer measured in the
// same run; the same comparisons become rows of bench/run's table.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/table.h"

namespace bench {

// A benchmark and its peer by benchmark name, then the names the table gives
// the comparison and the peer.
struct Pair {
  std::string ours, peer;
  std::string row, peerName;
};
using Pairs = std::vector<Pair>;

// Seconds per iteration (real time) by benchmark name.
using Times = std::map<std::string, double>;

// Runs the program's benchmarks (after benchmark::Initialize) and answers
// each one's time per iteration, having printed the usual figures. A run that
// failed or was skipped has no time.
inline Times runCollectingTimes() {
  class Collector : public benchmark::ConsoleReporter {
   public:
    Collector() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& run : runs) {
        if (!run.error_occurred)
          seconds[run.benchmark_name()] =
              run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      }
      ConsoleReporter::ReportRuns(runs);
    }
    Times seconds;
  };
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  return collector.seconds;
}

// Adds the row of a time per operation, with the peer's when `peer` names one
// that ran; nothing when `ours` did not run.
inline void addTimeRow(const Times& times, const std::string& ours, const std::string& row,
                       const std::string& peer = {}, const std::string& peerName = {}) {
  const auto a = times.find(ours);
  if (a == times.end()) return;
  Row line(row, a->second, kSeconds);
  const auto b = peer.empty() ? times.end() : times.find(peer);
  if (b != times.end()) line.against(peerName, b->second);
  addRow(line);
}

inline int runWithRatios(int argc, char** argv, const Pairs& pairs) {
  benchmark::Initialize(&argc, argv);
  const Times seconds = runCollectingTimes();
  std::printf("\nRatios against the peer measured in the same run:\n");
  for (const Pair& pair : pairs) {
    addTimeRow(seconds, pair.ours, pair.row, pair.peer, pair.peerName);
    const auto a = seconds.find(pair.ours), b = seconds.find(pair.peer);
    if (a == seconds.end() || b == seconds.end() || b->second == 0) continue;
    std::printf("%-28s %12.1f ns  %8.2fx %s\n", pair.ours.c_str(), a->second * 1e9,
                a->second / b->second, pair.peer.c_str());
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
