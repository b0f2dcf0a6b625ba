// Support library benchmarks: how the collection's cost grows with its
// size. Keys are the socket registry's ("S" and a handle in decimal).
//   lookup        - Item by key, every key once per pass in a scattered
//                   order, mean per lookup;
//   remove front  - Remove by key of the first item until none is left,
//                   with an Exists lookup of the new first key after each,
//                   mean per removal;
//   position walk - Item(1) .. Item(Count) after every third item was
//                   removed, mean per step.
// Each figure at 5,000 items has the figure at 10 items as its baseline.
// Prints a table and writes a JSON fragment (path in argv[1]).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "BenchReport.h"
#include "BenchStatistics.h"
#include "support/Collection.h"

namespace {

std::vector<std::wstring> Keys(int n)
{
    std::vector<std::wstring> keys;
    for (int i = 0; i < n; ++i) keys.push_back(L"S" + std::to_wstring(1000 + 4 * i));
    return keys;
}

Collection<int> Filled(const std::vector<std::wstring>& keys)
{
    Collection<int> c;
    for (size_t i = 0; i < keys.size(); ++i) c.Add(keys[i], static_cast<int>(i));
    return c;
}

volatile long g_sink;  // keeps the measured work from being optimised away

// Nanoseconds per lookup.
double Lookup(int n)
{
    const auto keys = Keys(n);
    Collection<int> c = Filled(keys);
    std::vector<size_t> order(keys.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = (i * 7919) % order.size();
    const int passes = std::max(1, 1000000 / n);
    long sum = 0;
    double start = Now();
    for (int p = 0; p < passes; ++p)
        for (size_t i : order) sum += c.Item(keys[i]);
    double elapsed = Now() - start;
    g_sink = sum;
    return elapsed * 1e9 / (static_cast<double>(passes) * n);
}

// Nanoseconds per removal from the front.
double RemoveFront(int n)
{
    const auto keys = Keys(n);
    const int rounds = std::max(1, 200000 / n);
    long found = 0;
    double total = 0;
    for (int r = 0; r < rounds; ++r) {
        Collection<int> c = Filled(keys);
        double start = Now();
        for (int i = 0; i < n; ++i) {
            c.Remove(keys[i]);
            if (i + 1 < n) found += c.Exists(keys[i + 1]);
        }
        total += Now() - start;
    }
    g_sink = found;
    return total * 1e9 / (static_cast<double>(rounds) * n);
}

// Nanoseconds per Item(position) step through a collection with gaps.
double PositionWalk(int n)
{
    const auto keys = Keys(n);
    Collection<int> c = Filled(keys);
    for (int i = 0; i < n; i += 3) c.Remove(keys[i]);
    const long count = c.Count();
    const int passes = std::max(1, 1000000 / static_cast<int>(count));
    long sum = 0;
    double start = Now();
    for (int p = 0; p < passes; ++p)
        for (long i = 1; i <= count; ++i) sum += c.Item(i);
    double elapsed = Now() - start;
    g_sink = sum;
    return elapsed * 1e9 / (static_cast<double>(passes) * count);
}

}  // namespace

int main(int argc, char** argv)
{
    BenchReport report;
    struct {
        const char* label;
        const char* name;
        double (*measure)(int);
    } kinds[] = {
        {"collection lookup", "support.collection_lookup_5000", Lookup},
        {"collection remove front", "support.collection_remove_front_5000", RemoveFront},
        {"collection position walk", "support.collection_position_walk_5000", PositionWalk},
    };
    std::printf("%-28s %12s %12s %7s\n", "", "5000 items", "10 items", "ratio");
    for (const auto& kind : kinds) {
        // Rounds alternate the two sizes: the machine is shared and noisy.
        std::vector<double> small, large;
        for (int round = 0; round < 5; ++round) {
            small.push_back(kind.measure(10));
            large.push_back(kind.measure(5000));
        }
        double s = Median(small), l = Median(large);
        std::printf("%-28s %9.1f ns %9.1f ns %7.2f\n", kind.label, l, s, l / s);
        report.Add(kind.name, l, "ns", s);
    }
    if (argc > 1 && !report.Write(argv[1])) {
        std::fprintf(stderr, "support_bench: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
