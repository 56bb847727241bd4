// Measuring a piece of work against its baseline on a machine that other work shares.
//   - The rounds alternate the two sides (baseline then value, then value then baseline), so a
//     change of load in the middle of the run weighs on both alike.
//   - Each run is timed by the wall clock and by the CPU time of the calling thread; the second
//     leaves out the time the thread waited for a core, which on a loaded machine is most of
//     the spread of the first. The work must run on the calling thread.
//   - Each run is also a region whose instructions callgrind counts: run the benchmark under
//     `valgrind --tool=callgrind --instr-atstart=no` (bench/instructions.sh does) and every
//     region is written to a dump of its own, named after it, with what it executed; the script
//     reads the dumps and prints the ratios, which a loaded machine does not change. Outside
//     valgrind the markers cost a few instructions.
#pragma once

#include <QElapsedTimer>
#include <QList>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define MIRELO_BENCH_CALLGRIND 1
#endif

namespace bench {

// Whether the process runs under valgrind: the benchmarks then do fewer rounds, since the
// counts hardly vary from one round to the next.
inline bool underValgrind() {
#ifdef MIRELO_BENCH_CALLGRIND
    return RUNNING_ON_VALGRIND != 0;
#else
    return false;
#endif
}

// The quick mode, `--smoke` on the command line: every case runs once and small, so that a CI run
// sees that each still runs and prints its RESULT lines. The figures of a quick run mean nothing
// and nothing judges them; the bench fails only when a case cannot run. The switch is read from
// the process's own command line (Linux), so that the sizes of the cases can be constants made
// before main() runs.
inline bool smoke() {
    static const bool on = [] {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string argument;
        while (std::getline(in, argument, '\0'))
            if (argument == "--smoke")
                return true;
        return false;
    }();
    return on;
}

// The size of a case: full when measuring, small in the quick mode.
inline int sized(int full, int small) {
    return smoke() ? small : full;
}

// Rounds to time: the given number, 3 under valgrind, 1 in the quick mode.
inline int rounds(int timed) {
    return smoke() ? 1 : underValgrind() ? 3 : timed;
}

// Runs f as a region of its own for callgrind, written to a dump named `name`.
template<typename F> void counted(const char *name, F &&f) {
#ifdef MIRELO_BENCH_CALLGRIND
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_ZERO_STATS;
    f();
    CALLGRIND_DUMP_STATS_AT(name);
    CALLGRIND_STOP_INSTRUMENTATION;
#else
    (void)name;
    f();
#endif
}

inline double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Timings {
    QList<double> wallMs, cpuMs;
};

inline double median(QList<double> v) {
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v.at(v.size() / 2) : (v.at(v.size() / 2 - 1) + v.at(v.size() / 2)) / 2;
}

// One run of f, timed both ways, as the callgrind region `counter`.
template<typename F> void timedRun(Timings &into, const std::string &counter, F &f) {
    QElapsedTimer wall;
    const double cpu = threadCpuMs();
    wall.start();
    counted(counter.c_str(), f);
    into.wallMs << wall.nsecsElapsed() / 1e6;
    into.cpuMs << threadCpuMs() - cpu;
}

inline void printSpread(const char *name, const char *clock, const QList<double> &value,
                        const QList<double> &baseline) {
    std::fprintf(stderr, "  %s (%s): value %.1f..%.1f ms, baseline %.1f..%.1f ms over %d rounds\n", name,
                 clock, *std::min_element(value.cbegin(), value.cend()),
                 *std::max_element(value.cbegin(), value.cend()),
                 *std::min_element(baseline.cbegin(), baseline.cend()),
                 *std::max_element(baseline.cbegin(), baseline.cend()), int(value.size()));
}

// Runs value and baseline in alternating order for the given rounds after one warm-up of each,
// and prints
//   RESULT <name> value=<median wall ms> ms baseline=<median wall ms> ratio=<r>
//   RESULT <name>_cpu value=<median thread CPU ms> ms baseline=... ratio=<r>
//   RESULT <name>_paired value=<r> ratio baseline=1 ratio=<r>
// with the spread of each on stderr. The paired ratio is the median over the rounds of each
// round's value against the baseline run next to it: a machine whose speed changes from one
// second to the next (a shared virtual machine) moves both runs of a round alike, where it can
// move the medians of the two sides apart. The callgrind regions are <name>.value and <name>.baseline.
// Returns the wall-clock ratio.
template<typename V, typename B> double compare(const char *name, int rounds, V value, B baseline) {
    const std::string v = std::string(name) + ".value", b = std::string(name) + ".baseline";
    Timings values, baselines, warm;
    timedRun(warm, b + ".warm", baseline);
    timedRun(warm, v + ".warm", value);
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            timedRun(baselines, b, baseline);
            timedRun(values, v, value);
        } else {
            timedRun(values, v, value);
            timedRun(baselines, b, baseline);
        }
    }
    QList<double> pairs;
    for (int round = 0; round < rounds; ++round)
        pairs << values.wallMs.at(round) / baselines.wallMs.at(round);
    const double paired = median(pairs);
    const double wall = median(values.wallMs), wallBase = median(baselines.wallMs);
    const double cpu = median(values.cpuMs), cpuBase = median(baselines.cpuMs);
    std::printf("RESULT %s value=%.1f ms baseline=%.1f ratio=%.3f\n", name, wall, wallBase, wall / wallBase);
    std::printf("RESULT %s_cpu value=%.1f ms baseline=%.1f ratio=%.3f\n", name, cpu, cpuBase, cpu / cpuBase);
    std::printf("RESULT %s_paired value=%.3f ratio baseline=1 ratio=%.3f\n", name, paired, paired);
    std::fflush(stdout);
    printSpread(name, "wall clock", values.wallMs, baselines.wallMs);
    printSpread(name, "thread CPU", values.cpuMs, baselines.cpuMs);
    std::fprintf(stderr, "  %s (paired rounds): %.3f..%.3f\n", name,
                 *std::min_element(pairs.cbegin(), pairs.cend()),
                 *std::max_element(pairs.cbegin(), pairs.cend()));
    return wall / wallBase;
}

} // namespace bench
