// A benchmark main that prints, after the usual table, each benchmark's rate
// as a ratio to the reference benchmarks of the same run (memcpy of the same
// bytes and, where present, another library doing the same work).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) rates_[r.benchmark_name()] = it->second.value;
    }
  }
  // Prints rate / reference for every benchmark whose name contains `tag`
  // against every reference named in `references`.
  void PrintRatios(const std::vector<std::string>& references) const {
    std::printf("\nratios (pixels per second, this run):\n");
    for (const auto& [name, rate] : rates_) {
      for (const std::string& ref : references) {
        auto r = rates_.find(ref);
        if (r == rates_.end() || r->first == name || r->second <= 0) continue;
        std::printf("  %-44s / %-28s = %8.4f\n", name.c_str(), ref.c_str(), rate / r->second);
      }
    }
  }

 private:
  std::map<std::string, double> rates_;
};

inline int RunWithRatios(int argc, char** argv, const std::vector<std::string>& references) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(references);
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
