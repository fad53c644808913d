#pragma once
// What the benchmark programs share: interleaved repetitions by default, the
// load average to print beside their figures, and medians.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace BenchSupport {

// The arguments with `repetitions` repetitions of every benchmark in random
// order added, unless the command line chose its own repetitions: a burst of
// other work on the machine then falls on both sides of a comparison.
class Arguments {
public:
    Arguments(int argc, char** argv, int repetitions)
        : m_all(argv, argv + argc)
    {
        bool told = false;
        for (int i = 1; i < argc; ++i)
            told = told || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
        if (!told) {
            m_all.push_back("--benchmark_repetitions=" + std::to_string(repetitions));
            m_all.push_back("--benchmark_enable_random_interleaving=true");
        }
        for (auto& a : m_all)
            m_pointers.push_back(a.data());
        m_pointers.push_back(nullptr);
        m_count = int(m_all.size());
    }
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;
    // Google Benchmark takes out the flags it reads, from both.
    int& count() { return m_count; }
    char** values() { return m_pointers.data(); }

private:
    std::vector<std::string> m_all;
    std::vector<char*> m_pointers;
    int m_count = 0;
};

inline std::string loadAverage()
{
    double load[3] = {};
    if (getloadavg(load, 3) != 3)
        return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace BenchSupport
