// The console table of a benchmark program, plus each benchmark's time per
// iteration kept for the figures the program prints after the table.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace velmora::bench {

class RunTimes : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        // Always in milliseconds, whatever unit the table shows.
        const double toMs = 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        times_[run.benchmark_name()] = run.GetAdjustedRealTime() * toMs;
        cpuTimes_[run.benchmark_name()] = run.GetAdjustedCPUTime() * toMs;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Wall-clock (or with `cpu` CPU) milliseconds per iteration of the
  // benchmark `name` (its "/real_time" suffix may be left out); 0 when it
  // was not measured.
  [[nodiscard]] double Ms(const std::string& name, bool cpu = false) const {
    const auto& times = cpu ? cpuTimes_ : times_;
    auto found = times.find(name);
    if (found == times.end()) found = times.find(name + "/real_time");
    return found == times.end() ? 0.0 : found->second;
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, double> cpuTimes_;
};

}  // namespace velmora::bench
