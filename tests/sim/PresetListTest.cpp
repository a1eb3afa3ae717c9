/*
 * Checks how a preset list becomes device numbers. ParsePresetList turns text such as
 * "board,board@2" into placements, and the first two tests look at its numbers and refusals. The
 * last test follows the numbers into MakeSimBackend, where they decide which Vexa-N names open.
 */
#include "sim/PresetList.h"
#include "sim/SimBackend.h"

#include <gtest/gtest.h>

namespace varnel::sim {
namespace {

// Numbers come back in the order of the entries, not sorted; a refused list fails the test here
// and gives an empty result.
std::vector<unsigned> Numbers(const std::string& text)
{
    std::string error;
    const auto placements = ParsePresetList(text, error);
    EXPECT_TRUE(placements) << text << ": " << error;
    std::vector<unsigned> numbers;
    if (placements)
        for (const auto& p : *placements)
            numbers.push_back(p.number);
    return numbers;
}

TEST(PresetList, DevicesTakeTheirPlaceOrTheLowestFreeNumber)
{
    struct Case {
        std::string text;
        std::vector<unsigned> numbers;
    };
    // Explicit places are set aside before free numbers are handed out: in "board,board@0" the
    // second entry holds 0, so the first gets 1.
    const Case cases[] = {
        {"board", {0}},
        {"board,board@2", {0, 2}},
        {"board@0,board", {0, 1}},
        {"board,board@0", {1, 0}},
        {" board , board@31 ,board", {0, 31, 1}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Numbers(c.text), c.numbers) << c.text;
}

TEST(PresetList, RefusesWhatItCannotPlace)
{
    // Thirty-three boards are one more than the numbers 0 to 31 can hold.
    std::string many;
    for (int i = 0; i < 33; ++i)
        many += many.empty() ? "board" : ",board";
    const std::vector<std::string> bad{"boards",          "board@32",     "board@-1", "board@", "board@1x",
                                       "board@1,board@1", "board,,board", "@3",       many};
    for (const std::string& text : bad) {
        std::string error;
        EXPECT_FALSE(ParsePresetList(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    std::string error;
    SimOptions options;
    options.presets = "board,scanner";
    EXPECT_FALSE(MakeSimBackend(options, error));
    EXPECT_NE(error.find("scanner"), std::string::npos) << error;
}

TEST(PresetList, BackendOpensTheNumbersTheListGave)
{
    std::string error;
    const auto backend = MakeSimBackend(SimOptions{"board,board@2", "", false}, error);
    ASSERT_TRUE(backend) << error;
    EXPECT_EQ(backend->DeviceNumbers(), (std::vector<unsigned>{0, 2}));
    for (const char* name : {"Vexa-0", "Vexa-2"}) {
        int openError = 0;
        EXPECT_TRUE(backend.driver->Open(name, openError)) << name;
    }
    // Names match exactly: a gap in the numbers, other case or a trailing space gives ENOENT.
    for (const char* name : {"Vexa-1", "Vexa-32", "Vexa-", "vexa-0", "Vexa-2 "}) {
        int openError = 0;
        EXPECT_FALSE(backend.driver->Open(name, openError)) << name;
        EXPECT_EQ(openError, ENOENT);
    }
}

} // namespace
} // namespace varnel::sim
