#pragma once

#include "production/Ledger.h"
#include "production/ProductionRun.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace varnel {

// A production job fixed in one file, so that a station cannot be pointed at the wrong image:
// the image and the SHA-256 it must have, verify, where serials come from, the station's name,
// the boards a tray holds and labels for the USB ports. JSON:
//   {"image": "widget.bix", "sha256": "<64 hex digits>", "verify": true,
//    "serials": "random" | {"from": 1000} | {"list": "serials.txt"},
//    "station": "line 2", "boards": 4, "ports": {"1-2.1": "socket 1"}, "raw_image": false,
//    "name": "widget rev B"}
// Only "image" and "sha256" are required. Paths are relative to the recipe's folder.
struct Recipe {
    std::string path;  // the recipe file
    std::string name;  // "name", else the file's name without its folder and ".json"
    std::string image; // the image's path, relative ones taken from the recipe's folder
    std::string sha256;
    bool verify = true;
    bool rawImage = false;
    std::string station;               // empty: the program's default
    SerialPlan serials;                // "random" leaves it as it comes
    std::optional<std::size_t> boards; // boards a tray holds
    std::map<std::string, std::string> portLabels;
};

// Reads a recipe; nothing with a reason naming the file and what is wrong (unknown keys
// included, so that a misspelt key is not quietly ignored). A serial list is read here too.
std::optional<Recipe> LoadRecipe(const std::string& path, std::string& error);

// Reads a list of serials: one a line, ten letters or digits each; blank lines and lines
// starting with '#' are skipped. Nothing with a reason naming the line that is wrong.
std::optional<std::vector<std::string>> LoadSerialList(const std::string& path, std::string& error);

// Where a board sits as the recipe's labels name it: "socket 1 (1-2.1)", or the place alone.
std::string LabelledPlace(const Recipe& recipe, const std::string& place);

// The recipe's labels for the places of the boards a run takes, present and arriving.
void LabelPlaces(const Recipe& recipe, ProductionBoards& boards);

// The run a recipe fixes: its image with the SHA-256 it must have, verify, serials, raw
// images, and its station (`defaultStation` when it names none).
ProductionOptions RecipeRunOptions(const Recipe& recipe, const std::string& defaultStation);

// "the tray holds 2 of the 4 boards the recipe NAME expects", or empty when it holds enough.
std::string TrayShortNotice(const Recipe& recipe, std::size_t boards);

} // namespace varnel
