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
  // Prints rate / reference for every benchmark that is not itself a
  // reference. A reference named for a band ("..._Smooth", "..._Noisy") is
  // compared only with benchmarks of the same band.
  void PrintRatios(const std::vector<std::string>& references) const {
    auto band = [](const std::string& n) {
      const size_t u = n.rfind('_');
      const std::string b = u == std::string::npos ? "" : n.substr(u + 1);
      return (b == "Smooth" || b == "Noisy") ? b : std::string();
    };
    std::printf("\nratios (pixels per second, this run):\n");
    for (const auto& [name, rate] : rates_) {
      bool isReference = false;
      for (const std::string& ref : references) isReference = isReference || ref == name;
      if (isReference) continue;
      for (const std::string& ref : references) {
        auto r = rates_.find(ref);
        if (r == rates_.end() || r->second <= 0) continue;
        if (!band(ref).empty() && band(ref) != band(name)) continue;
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
