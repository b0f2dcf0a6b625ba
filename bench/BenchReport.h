// Collects the figures of one benchmark program and writes them as a JSON
// fragment, one object per line, which tools/bench merges with the other
// programs' fragments into BUILD/bench/results.json. Any bench program can
// include it and add its own figures.
#pragma once

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

class BenchReport {
public:
    struct Figure {
        std::string name;
        double value;
        std::string unit;
        std::optional<double> baseline;   // the raw figure measured in the same run
    };

    void Add(std::string name, double value, std::string unit, std::optional<double> baseline = std::nullopt)
    {
        m_figures.push_back({std::move(name), value, std::move(unit), baseline});
    }

    const std::vector<Figure>& Figures() const { return m_figures; }

    // Writes the fragment; false when the file cannot be written.
    bool Write(const std::string& path) const
    {
        FILE* f = std::fopen(path.c_str(), "w");
        if (f == nullptr) return false;
        for (const auto& fig : m_figures) {
            std::fprintf(f, "{\"name\": \"%s\", \"value\": %s, \"unit\": \"%s\"", fig.name.c_str(),
                         Number(fig.value).c_str(), fig.unit.c_str());
            if (fig.baseline) std::fprintf(f, ", \"baseline\": %s", Number(*fig.baseline).c_str());
            std::fprintf(f, "}\n");
        }
        return std::fclose(f) == 0;
    }

private:
    static std::string Number(double v)
    {
        if (!std::isfinite(v)) return "null";
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.6g", v);
        return buf;
    }

    std::vector<Figure> m_figures;
};
