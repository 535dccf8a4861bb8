// Per-iteration timings of a benchmark, reported as counters with their
// least, middle and largest value (in milliseconds or microseconds).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace bench {

class Samples {
 public:
  void add(std::chrono::steady_clock::duration d) { values_.push_back(std::chrono::duration<double>(d).count()); }

  double median() const { return at(values_.size() / 2); }

  // "<name>_min_<unit>", "<name>_median_<unit>", "<name>_max_<unit>"; `scale`
  // turns seconds into the unit (1e3 for ms, 1e6 for us).
  void report(benchmark::State& state, const std::string& name, const std::string& unit, double scale) const {
    state.counters[name + "_min_" + unit] = at(0) * scale;
    state.counters[name + "_median_" + unit] = median() * scale;
    state.counters[name + "_max_" + unit] = at(values_.size() - 1) * scale;
  }

 private:
  double at(std::size_t i) const {
    if (values_.empty()) return 0;
    std::vector<double> sorted = values_;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(i, sorted.size() - 1)];
  }
  std::vector<double> values_;
};

}  // namespace bench
