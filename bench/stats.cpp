/*
 * Reduces repeated measurements to a median with its extremes and turns the figures into text. A
 * Summary from summarise goes to ratio_text, which formats through fixed; markdown_table only
 * joins strings already prepared in each Row.
 */
#include "stats.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace lorvane::bench
{

Summary summarise(std::vector<double> values)
{
    if (values.empty())
        throw std::invalid_argument("no measurements to summarise");
    std::sort(values.begin(), values.end());
    Summary s;
    s.count = values.size();
    s.min = values.front();
    s.max = values.back();
    const size_t mid = values.size() / 2;
    // An even count averages the two middle values: 1, 2, 3, 4 gives mid 2 and (2 + 3) / 2 = 2.5.
    // The empty check above keeps mid - 1 in range.
    s.median = values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
    return s;
}

std::string fixed(double value, int decimals)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

std::string ratio_text(const Summary& ratios)
{
    // The median picks the decimals for all three figures: 0.05 prints as 0.050x, 0.62 as 0.62x.
    const int decimals = ratios.median < 0.1 ? 3 : 2;
    return fixed(ratios.median, decimals) + "x (" + fixed(ratios.min, decimals) + "-" +
           fixed(ratios.max, decimals) + ", " + std::to_string(ratios.count) +
           (ratios.count == 1 ? " round)" : " rounds)");
}

std::string markdown_table(const std::vector<Row>& rows)
{
    std::string out =
        "| figure | measured (median) | reference (median) | ratio: median (min-max) | goal | met |\n"
        "|---|---|---|---|---|---|\n";
    for (const auto& row : rows)
        out += "| " + row.figure + " | " + row.measured + " | " + row.reference + " | " + row.ratio + " | " +
               row.goal + " | " + (row.met ? "yes" : "**no**") + " |\n";
    return out;
}

} // namespace lorvane::bench
