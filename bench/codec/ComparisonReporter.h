/*
 * Wraps the console reporter: as runs arrive, it files each iteration run's throughput and
 * output-size counters under its case and implementation. At the end it prints one comparison row
 * per case. A run named "zlib/level6" is filed as case "level6", implementation "zlib"; a name
 * without a slash is left out.
 */
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>

// Console output, then one line per case comparing ours with zlib's figures:
// benchmarks are named "<ours or zlib's name>/<case>".
class ComparisonReporter : public benchmark::ConsoleReporter
{
public:
    ComparisonReporter (std::string oursName, std::string zlibName)
        : ours (std::move (oursName)), zlib (std::move (zlibName))
    {
    }

    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const Run& run : runs)
        {
            // Aggregate rows such as means are skipped, and a repeated run overwrites the figures
            // of the earlier one.
            if (run.run_type != Run::RT_Iteration)
                continue;
            const std::string name = run.benchmark_name();
            const size_t slash = name.find ('/');
            if (slash == std::string::npos)
                continue;
            Figures& figures = cases[name.substr (slash + 1)][name.substr (0, slash)];
            figures.bytesPerSecond = counter (run, "bytes_per_second");
            figures.outBytes = counter (run, "out_bytes");
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf ("\n%-28s %12s %12s %8s %14s %14s %8s\n", "case", (ours + " MB/s").c_str(), "zlib MB/s", "speed",
                     "ours bytes", "zlib bytes", "size");
        // Cases print in the map's sorted name order. A missing implementation reads as zeros,
        // since operator[] inserts default figures.
        for (auto& [name, byImplementation] : cases)
        {
            const Figures& a = byImplementation[ours];
            const Figures& b = byImplementation[zlib];
            std::printf ("%-28s %12.1f %12.1f %8.3f", name.c_str(), a.bytesPerSecond / 1e6, b.bytesPerSecond / 1e6,
                         b.bytesPerSecond > 0 ? a.bytesPerSecond / b.bytesPerSecond : 0.0);
            // The size columns appear only when both sides set out_bytes; a size below 1 means
            // ours is smaller.
            if (a.outBytes > 0 && b.outBytes > 0)
                std::printf (" %14.0f %14.0f %8.4f", a.outBytes, b.outBytes, a.outBytes / b.outBytes);
            std::printf ("\n");
        }
    }

private:
    struct Figures
    {
        double bytesPerSecond = 0;
        double outBytes = 0;
    };

    static double counter (const Run& run, const char* name)
    {
        const auto found = run.counters.find (name);
        // A counter the run lacks counts as 0.
        return found == run.counters.end() ? 0.0 : found->second.value;
    }

    std::string ours;
    std::string zlib;
    std::map<std::string, std::map<std::string, Figures>> cases;
};
