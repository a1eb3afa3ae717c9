// Cost of appending a 16-line operation block to a control panel's rich output view, at the
// start and with 100,000 lines already there. The two are sampled alternately, one append at
// a time, so that load from elsewhere on the machine falls on both alike; each takes the
// median of its samples.
#include "Median.h"
#include "gui/text/RichOutputView.h"

#include <QApplication>
#include <QTextCursor>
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

template <typename Append>
double SecondsToAppend(Append&& append)
{
    const auto start = Clock::now();
    append();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

using varnel::bench::Median;

struct Costs {
    double atStart = 0;
    double atLong = 0;
};

// Medians of appends to an emptied text and to a long one, sampled alternately.
template <typename ClearEmpty, typename AppendEmpty, typename AppendLong>
Costs MeasureAppends(ClearEmpty&& clearEmpty, AppendEmpty&& appendEmpty, AppendLong&& appendLong)
{
    constexpr int kSamples = 1500;
    std::vector<double> atStart, atLong;
    for (int i = 0; i < kSamples; ++i) {
        clearEmpty();
        atStart.push_back(SecondsToAppend(appendEmpty));
        atLong.push_back(SecondsToAppend(appendLong));
    }
    return {Median(atStart), Median(atLong)};
}

} // namespace

int main(int argc, char** argv)
{
    QApplication qtApp(argc, argv);
    const std::string block = Block();
    constexpr int kLongLines = 100000;

    // The floor under the view: Qt's text document alone, one cursor kept, undo off, no format.
    // Each line is a block of that document, and inserting one costs more the more there are.
    const QString plainBlock = QString::fromStdString(block);
    QTextDocument bareEmpty, bareLong;
    bareEmpty.setUndoRedoEnabled(false);
    bareLong.setUndoRedoEnabled(false);
    QTextCursor longEnd(&bareLong);
    for (int lines = 0; lines < kLongLines; lines += 16)
        longEnd.insertText(plainBlock);
    const Costs bare = MeasureAppends([&] { bareEmpty.clear(); },
                                      [&] {
                                          QTextCursor end(&bareEmpty);
                                          end.insertText(plainBlock);
                                      },
                                      [&] { longEnd.insertText(plainBlock); });
    std::printf("Qt's text document alone: %.1f us empty, %.1f us at %d lines (x%.2f)\n", bare.atStart * 1e6,
                bare.atLong * 1e6, kLongLines, bare.atLong / bare.atStart);

    RichOutputView empty;
    RichOutputView full;
    for (int lines = 0; lines < kLongLines; lines += 16)
        full.AppendAtEnd(block);
    std::printf("long view: %d lines\n", static_cast<int>(full.Document().blockCount()) - 1);
    const Costs view =
        MeasureAppends([&] { empty.ClearAll(); }, [&] { empty.AppendAtEnd(block); }, [&] { full.AppendAtEnd(block); });
    std::printf("append 16 lines to an empty view:       %7.1f us\n", view.atStart * 1e6);
    std::printf("append 16 lines at %d lines:        %7.1f us\n", kLongLines, view.atLong * 1e6);
    std::printf("ratio output_append_at_100k_lines %.2f goal<=1.3\n", view.atLong / view.atStart);
    return 0;
}
