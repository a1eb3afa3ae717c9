// Recipe files as a line engineer writes them, and the mistakes they may hold.
#include "production/Recipe.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

namespace varnel {
namespace {

using test::TempFolder;

// Sixty-four hexadecimal digits, already in lower case: the first test writes the same hash with
// 'C' and expects it back in this form.
const std::string kSha(64, 'c');

TEST(Recipe, ReadsEveryKeyAndTakesPathsFromItsFolder)
{
    const TempFolder folder;
    // The list mixes an indented comment, trailing spaces and a blank line with two serials. Only
    // the serials come back, trimmed but in the case they were written in, unlike the hash.
    folder.Write("serials.txt", std::string("  # spare ones last\nAB00000001  \n\nab00000002\n"));
    // The recipe's name is its file name without ".json", spaces kept. No image is written to the
    // folder, so loading must succeed without one.
    const std::string path = folder.Write(
        "widget rev B.json", R"({"image": "fw/widget.bix", "sha256": ")" + std::string(64, 'C') +
                                 R"(", "verify": false, "serials": {"list": "serials.txt"}, "station": "line 2",)"
                                 R"( "boards": 4, "ports": {"1-2.1": "socket 1"}, "raw_image": true})");
    std::string error;
    const auto recipe = LoadRecipe(path, error);
    ASSERT_TRUE(recipe) << error;
    EXPECT_EQ(recipe->name, "widget rev B");
    EXPECT_EQ(recipe->image, folder / "fw/widget.bix");
    EXPECT_EQ(recipe->sha256, kSha); // in lower case, as the run computes it
    EXPECT_FALSE(recipe->verify);
    EXPECT_TRUE(recipe->rawImage);
    EXPECT_EQ(recipe->station, "line 2");
    EXPECT_EQ(recipe->boards, 4u);
    EXPECT_EQ(recipe->serials.list, (std::vector<std::string>{"AB00000001", "ab00000002"}));
    // A labelled place keeps its port in brackets after the label; a port the recipe does not list
    // is shown as it stands.
    EXPECT_EQ(LabelledPlace(*recipe, "1-2.1"), "socket 1 (1-2.1)");
    EXPECT_EQ(LabelledPlace(*recipe, "1-2.2"), "1-2.2");
}

TEST(Recipe, RefusesWhatItCannotUseAndSaysWhy)
{
    const TempFolder folder;
    folder.Write("short.txt", std::string("A00000001\n"));
    folder.Write("empty.txt", std::string("# none yet\n"));
    const std::string sha = R"("sha256": ")" + kSha + R"(")";
    // Each case holds one mistake: a name for the trace, the recipe's text and a piece of the
    // message it must give. Cases about another key carry the valid hash, so that a missing hash
    // cannot be what refuses them.
    const struct {
        const char* text;
        std::string json;
        const char* said;
    } cases[] = {
        {"not JSON", "{\"image\": ", "not JSON at byte"},
        {"an array", "[]", "wants a JSON object"},
        {"no image", "{" + sha + "}", "\"image\" wants a text"},
        {"no hash", R"({"image": "a.bix"})", "\"sha256\" wants a text"},
        {"a short hash", R"({"image": "a.bix", "sha256": "abc"})", "64 hexadecimal digits"},
        {"a misspelt key", R"({"image": "a.bix", "verfy": true, )" + sha + "}", "unknown key \"verfy\""},
        {"verify as text", R"({"image": "a.bix", "verify": "yes", )" + sha + "}", "\"verify\" wants true or false"},
        {"no boards", R"({"image": "a.bix", "boards": 0, )" + sha + "}", "whole number from 1 to 1000"},
        {"half a board", R"({"image": "a.bix", "boards": 1.5, )" + sha + "}", "whole number from 1 to 1000"},
        {"a port without label", R"({"image": "a.bix", "ports": {"1-1": ""}, )" + sha + "}", "port \"1-1\""},
        {"an unknown scheme", R"({"image": "a.bix", "serials": "clock", )" + sha + "}", "\"serials\" wants"},
        {"a negative start", R"({"image": "a.bix", "serials": {"from": -1}, )" + sha + "}", "0 to 9999999999"},
        {"a missing list", R"({"image": "a.bix", "serials": {"list": "none.txt"}, )" + sha + "}",
         "none.txt: cannot be read"},
        {"a nine-character serial", R"({"image": "a.bix", "serials": {"list": "short.txt"}, )" + sha + "}",
         "short.txt, line 1: a serial is 10 letters or digits"},
        {"an empty list", R"({"image": "a.bix", "serials": {"list": "empty.txt"}, )" + sha + "}",
         "empty.txt: holds no serial"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = folder.Write("recipe.json", c.json);
        // Declared inside the loop, so a message left by an earlier case cannot satisfy this one.
        std::string error;
        EXPECT_FALSE(LoadRecipe(path, error));
        // The recipe must be named even when the mistake lies in a serial list, so those messages
        // carry both file names.
        EXPECT_NE(error.find("recipe.json"), std::string::npos) << error;
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
    }
    std::string error;
    // A recipe that does not exist is refused with its own name too, not only one with bad
    // content.
    EXPECT_FALSE(LoadRecipe(folder / "missing.json", error));
    EXPECT_NE(error.find("missing.json"), std::string::npos);
}

} // namespace
} // namespace varnel
