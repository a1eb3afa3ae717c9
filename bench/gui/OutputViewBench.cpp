// Cost of appending a 16-line operation block to a control panel's rich output view, at the
// start and with 100,000 lines already there. The two are sampled alternately, one append at
// a time, so that load from elsewhere on the machine falls on both alike; each takes the
// median of its samples.
#include "gui/RichOutputView.h"

#include <QApplication>
#include <QTextDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace varnel;

namespace {

using Clock = std::chrono::steady_clock;

// Sixteen lines as a descriptor listing writes them.
std::string Block()
{
    std::string block;
    for (int line = 0; line < 16; ++line)
        block += "bDescriptorType:  " + std::to_string(line) + "   wMaxPacketSize:  0x0040\n";
    return block;
}

double SecondsToAppend(RichOutputView& view, const std::string& block)
{
    const auto start = Clock::now();
    view.AppendAtEnd(block);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QApplication qtApp(argc, argv);
    const std::string block = Block();
    constexpr int kLongLines = 100000;

    RichOutputView empty;
    RichOutputView full;
    for (int lines = 0; lines < kLongLines; lines += 16)
        full.AppendAtEnd(block);
    std::printf("long view: %d lines\n", static_cast<int>(full.Document().blockCount()) - 1);

    constexpr int kSamples = 1500;
    std::vector<double> atStart, atLong;
    for (int i = 0; i < kSamples; ++i) {
        empty.ClearAll();
        atStart.push_back(SecondsToAppend(empty, block));
        atLong.push_back(SecondsToAppend(full, block));
    }
    const double startCost = Median(atStart);
    const double longCost = Median(atLong);
    std::printf("append 16 lines to an empty view:       %7.1f us\n", startCost * 1e6);
    std::printf("append 16 lines at %d lines:        %7.1f us\n", kLongLines, longCost * 1e6);
    std::printf("ratio output_append_at_100k_lines %.2f goal<=1.3\n", longCost / startCost);
    return 0;
}
