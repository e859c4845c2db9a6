// A benchmark main that prints, after the usual table, each benchmark's rate
// as a ratio to the reference benchmarks of the same run (memcpy of the same
// bytes and, where present, another library doing the same work).
//
// With repetitions (--benchmark_repetitions=N, best with
// --benchmark_enable_random_interleaving=true, so that repetition k of every
// benchmark runs in the same round), the ratio is taken per repetition,
// repetition k of a benchmark over repetition k of its reference, and
// printed as the median with the smallest and largest of the N ratios. The
// table then shows only the aggregates (mean, median, deviation).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

// A reference and the benchmarks it is compared with: those whose names
// start with `prefix` (empty: every one).
struct RatioRule {
  std::string reference;
  std::string prefix;
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& r : runs) {
      const bool repeated = r.repetitions > 1;
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
        auto it = r.counters.find("items_per_second");
        if (it != r.counters.end()) {
          auto& v = rates_[r.benchmark_name()];
          const size_t k = r.repetition_index < 0 ? 0 : static_cast<size_t>(r.repetition_index);
          if (v.size() <= k) v.resize(k + 1, 0.0);
          v[k] = it->second.value;
        }
      }
      if (!repeated || r.run_type == Run::RT_Aggregate || r.error_occurred) shown.push_back(r);
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  // Prints rate / reference for every benchmark that is not itself a
  // reference and whose name starts with the rule's prefix. A reference
  // named for a band (its last word after '_' is one of the band names) is
  // compared only with benchmarks of the same band.
  void PrintRatios(const std::vector<RatioRule>& rules) const {
    static const char* const kBands[] = {"Smooth", "Noisy", "Gradient", "Palette", "Sample"};
    auto band = [](const std::string& n) {
      const size_t u = n.rfind('_');
      const std::string b = u == std::string::npos ? "" : n.substr(u + 1);
      for (const char* k : kBands) {
        if (b == k) return b;
      }
      return std::string();
    };
    std::printf(
        "\nratios of items per second (pixels, or operations where a bench counts those; median of the paired repetitions, smallest - largest, pairs):\n");
    for (const auto& [name, rate] : rates_) {
      // A structured binding is not captured by a lambda before C++20.
      const std::string& benchmark = name;
      auto isReference = [&](const RatioRule& rule) { return rule.reference == benchmark; };
      if (std::any_of(rules.begin(), rules.end(), isReference)) continue;
      for (const RatioRule& rule : rules) {
        const std::string& ref = rule.reference;
        if (name.compare(0, rule.prefix.size(), rule.prefix) != 0) continue;
        auto r = rates_.find(ref);
        if (r == rates_.end()) continue;
        if (!band(ref).empty() && band(ref) != band(name)) continue;
        std::vector<double> q;
        for (size_t k = 0; k < rate.size() && k < r->second.size(); ++k) {
          if (rate[k] > 0 && r->second[k] > 0) q.push_back(rate[k] / r->second[k]);
        }
        if (q.empty()) continue;
        std::sort(q.begin(), q.end());
        const size_t n = q.size();
        const double median = n % 2 == 1 ? q[n / 2] : (q[n / 2 - 1] + q[n / 2]) / 2;
        std::printf("  %-32s / %-28s = %7.4g  (%.4g - %.4g, %zu)\n", name.c_str(), ref.c_str(), median, q.front(),
                    q.back(), n);
      }
    }
  }

 private:
  std::map<std::string, std::vector<double>> rates_;  // by repetition
};

// `defaults` are flags taken before the command line's own (which may
// override them).
inline int RunWithRatioRules(int argc, char** argv, const std::vector<RatioRule>& rules,
                             const std::vector<std::string>& defaults = {}) {
  std::vector<std::string> text(defaults);
  std::vector<char*> args{argv[0]};
  for (std::string& d : text) args.push_back(d.data());
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(rules);
  benchmark::Shutdown();
  return 0;
}

// Every reference compared with every benchmark (of its band).
inline int RunWithRatios(int argc, char** argv, const std::vector<std::string>& references,
                         const std::vector<std::string>& defaults = {}) {
  std::vector<RatioRule> rules;
  for (const std::string& r : references) rules.push_back({r, ""});
  return RunWithRatioRules(argc, argv, rules, defaults);
}

}  // namespace bench
