// A step and its reference timed side by side in one benchmark: each
// iteration runs a batch of the step and then a batch of the reference, so
// both see the same load of a shared machine.  Both are timed on the
// thread's CPU clock: time spent descheduled by other programs counts for
// neither.  Counters: step_ns and ref_ns
// per operation; ref_over_step, the step's speed as a fraction of the
// reference's (1.0 = as fast as the reference; for a copy reference, the
// share of memory speed reached); and its inverse step_over_ref, the step's
// cost in references.  `reference` names what the step is measured against
// (such as "two memcpys of the packet"); it is the benchmark's label, so a
// figure can be read without the code.
#pragma once
#include <benchmark/benchmark.h>

#include <time.h>

#include <string>

// `between` runs after each pair of batches, untimed: work that belongs to
// neither, such as a reader that empties what the step filled (on the camera
// that reader is another process).
template <class Step, class Ref, class Between>
void RunPaired(benchmark::State& state, const char* reference, int batch, Step step, Ref ref, Between between) {
  state.SetLabel(std::string("reference: ") + reference);
  auto now = [] {
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
  };
  double stepNs = 0, refNs = 0;
  for (auto _ : state) {
    double t0 = now();
    for (int i = 0; i < batch; ++i) step();
    double t1 = now();
    for (int i = 0; i < batch; ++i) ref();
    double t2 = now();
    stepNs += t1 - t0;
    refNs += t2 - t1;
    between();
  }
  const double ops = static_cast<double>(state.iterations()) * batch;
  state.counters["step_ns"] = stepNs / ops;
  state.counters["ref_ns"] = refNs / ops;
  state.counters["ref_over_step"] = stepNs > 0 ? refNs / stepNs : 0;
  state.counters["step_over_ref"] = refNs > 0 ? stepNs / refNs : 0;
}

template <class Step, class Ref>
void RunPaired(benchmark::State& state, const char* reference, int batch, Step step, Ref ref) {
  RunPaired(state, reference, batch, step, ref, [] {});
}
