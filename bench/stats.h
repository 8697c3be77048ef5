#pragma once
// Medians and spreads of repeated measurements, and the results table.

#include <string>
#include <vector>

namespace lorvane::bench
{

struct Summary
{
    double median = 0;
    double min = 0;
    double max = 0;
    size_t count = 0;
};

// Throws std::invalid_argument for an empty list.
Summary summarise(std::vector<double> values);

// One line of the results table.
struct Row
{
    std::string figure;    // "1. Cold install (vanilla + Forge)"
    std::string measured;  // what was measured, with its median, e.g. "3.21 s"
    std::string reference; // the reference and its median
    std::string ratio;     // median ratio and its spread, e.g. "0.62x (0.55-0.71)"
    std::string goal;      // "<= 1.0x"
    bool met = false;
};

// A Markdown table of the rows.
std::string markdown_table(const std::vector<Row>& rows);

// "%.2f"-style formatting without <format>.
std::string fixed(double value, int decimals);
// "0.62x (0.55-0.71, 5 rounds)"
std::string ratio_text(const Summary& ratios);

} // namespace lorvane::bench
