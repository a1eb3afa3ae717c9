/*
 * Turns a recipe file into the options of a production run, and reads the serial list a recipe may
 * name. LoadRecipe checks the file from outside in: it opens, is small enough, parses, and is an
 * object; RecipeReader then checks the keys and values. The first failure writes one reason into
 * the caller's error string and ends the reading, so a caller gets a complete recipe or nothing.
 * RecipeRunOptions carries the result into a run, while LabelPlaces and TrayShortNotice apply what
 * those options do not hold: the port labels and the tray's size.
 */
#include "production/Recipe.h"

#include "firmware/EepromSerial.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cctype>
#include <fstream>

namespace varnel {
namespace {

// A recipe is a few hundred bytes; anything far larger is not one.
constexpr qint64 kRecipeLimit = 1 << 20;

// The cast is needed because isalnum is undefined for a negative value, which a plain char outside
// ASCII can be.
bool SerialCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// A path of the recipe taken from the recipe's folder unless it is absolute.
std::string Beside(const std::string& recipePath, const QString& path)
{
    // With the recipe at /jobs/a/widget.json, "widget.bix" becomes /jobs/a/widget.bix; an absolute
    // path comes back as it was given.
    if (QFileInfo(path).isAbsolute())
        return path.toStdString();
    return QFileInfo(QString::fromStdString(recipePath)).dir().filePath(path).toStdString();
}

// "/jobs/widget.json" gives "widget". The ending is matched by case, so "widget.JSON" keeps it.
std::string BaseName(const std::string& path)
{
    QString name = QFileInfo(QString::fromStdString(path)).fileName();
    if (name.endsWith(QStringLiteral(".json")))
        name.chop(5);
    return name.toStdString();
}

std::string Labelled(const std::map<std::string, std::string>& labels, const std::string& place)
{
    // The place must equal a label's key exactly; one without a label comes back unchanged, so
    // labelling part of the ports is fine.
    const auto label = labels.find(place);
    return label == labels.end() ? place : label->second + " (" + place + ")";
}

// Reads one recipe and then has no further use. It holds the error string by reference, so the
// caller's string must outlive it.
class RecipeReader {
public:
    RecipeReader(const std::string& path, std::string& error) : m_path(path), m_error(error) {}

    std::optional<Recipe> Read(const QJsonObject& json)
    {
        static const QStringList kKeys = {
            QStringLiteral("name"),   QStringLiteral("image"),   QStringLiteral("sha256"),
            QStringLiteral("verify"), QStringLiteral("serials"), QStringLiteral("station"),
            QStringLiteral("boards"), QStringLiteral("ports"),   QStringLiteral("raw_image")};
        // Unknown keys are looked for before a value is read, so a misspelt optional key is
        // reported rather than its default being used.
        for (const QString& key : json.keys())
            if (!kKeys.contains(key))
                return Fail("unknown key \"" + key.toStdString() + "\"");
        Recipe recipe;
        recipe.path = m_path;
        // The chain stops at the first method that returns false, which has already set the
        // reason. Serials comes last, so a list file is opened only after the values before it
        // were accepted.
        if (!Text(json, "image", recipe.image, true) || !Text(json, "sha256", recipe.sha256, true) ||
            !Text(json, "name", recipe.name, false) || !Text(json, "station", recipe.station, false) ||
            !Flag(json, "verify", recipe.verify) || !Flag(json, "raw_image", recipe.rawImage) ||
            !Boards(json, recipe) || !Ports(json, recipe) || !Serials(json, recipe))
            return std::nullopt;
        // Text has made sure the image path is not empty; resolving it here frees the run from the
        // current directory when the recipe's own path is absolute.
        recipe.image = Beside(m_path, QString::fromStdString(recipe.image));
        // Upper-case digits are accepted but kept in lower case, so a recipe holds the hash in one
        // form however it was typed.
        std::transform(recipe.sha256.begin(), recipe.sha256.end(), recipe.sha256.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (recipe.sha256.size() != 64 ||
            !std::all_of(recipe.sha256.begin(), recipe.sha256.end(), [](char c) { return std::isxdigit(c) != 0; }))
            return Fail("\"sha256\" wants 64 hexadecimal digits");
        if (recipe.name.empty())
            recipe.name = BaseName(m_path);
        return recipe;
    }

private:
    // Returns nothing so that Read can return it directly; the bool methods ignore the result and
    // return false themselves.
    std::optional<Recipe> Fail(const std::string& what)
    {
        m_error = "recipe " + m_path + ": " + what;
        return std::nullopt;
    }

    bool Text(const QJsonObject& json, const char* key, std::string& into, bool required)
    {
        const QJsonValue value = json.value(QLatin1String(key));
        // Only an absent key is excused. A null or an empty text counts as given and is refused
        // even for an optional key, and a required key that is absent gets the same message.
        if (value.isUndefined() && !required)
            return true;
        if (!value.isString() || value.toString().isEmpty()) {
            Fail("\"" + std::string(key) + "\" wants a text that is not empty");
            return false;
        }
        into = value.toString().toStdString();
        return true;
    }

    bool Flag(const QJsonObject& json, const char* key, bool& into)
    {
        const QJsonValue value = json.value(QLatin1String(key));
        // An absent key leaves the field at the default from Recipe, so verify stays true and
        // rawImage stays false.
        if (value.isUndefined())
            return true;
        if (!value.isBool()) {
            Fail("\"" + std::string(key) + "\" wants true or false");
            return false;
        }
        into = value.toBool();
        return true;
    }

    bool Boards(const QJsonObject& json, Recipe& recipe)
    {
        const QJsonValue value = json.value(QStringLiteral("boards"));
        if (value.isUndefined())
            return true;
        const double count = value.toDouble(-1);
        // The range is tested before the cast, since converting a double that does not fit an int
        // is undefined. The cast then finds fractions: 2.5 becomes 2, differs and is refused,
        // while 4.0 passes as 4.
        if (!value.isDouble() || count < 1 || count > 1000 || count != static_cast<double>(static_cast<int>(count))) {
            Fail("\"boards\" wants a whole number from 1 to 1000");
            return false;
        }
        recipe.boards = static_cast<std::size_t>(count);
        return true;
    }

    bool Ports(const QJsonObject& json, Recipe& recipe)
    {
        const QJsonValue value = json.value(QStringLiteral("ports"));
        if (value.isUndefined())
            return true;
        if (!value.isObject()) {
            Fail("\"ports\" wants an object of port paths and their labels");
            return false;
        }
        const QJsonObject ports = value.toObject();
        for (auto it = ports.begin(); it != ports.end(); ++it) {
            if (!it.value().isString() || it.value().toString().isEmpty()) {
                Fail("the label of port \"" + it.key().toStdString() + "\" wants a text that is not empty");
                return false;
            }
            // The map is keyed by the port path, the same text Labelled later looks up as a
            // board's place.
            recipe.portLabels[it.key().toStdString()] = it.value().toString().toStdString();
        }
        return true;
    }

    bool Serials(const QJsonObject& json, Recipe& recipe)
    {
        const QJsonValue value = json.value(QStringLiteral("serials"));
        // Both cases leave recipe.serials untouched: its default state is what stands for random
        // serials.
        if (value.isUndefined() || value == QJsonValue(QStringLiteral("random")))
            return true;
        const QJsonObject scheme = value.toObject();
        // Exactly one key is allowed, so "from" and "list" cannot be given together. A single key
        // of another name passes here and fails below, where "list" is found missing.
        if (!value.isObject() || scheme.size() != 1) {
            Fail("\"serials\" wants \"random\", {\"from\": N} or {\"list\": FILE}");
            return false;
        }
        if (scheme.contains(QStringLiteral("from"))) {
            const double from = scheme.value(QStringLiteral("from")).toDouble(-1);
            // A value that is not a number reads as -1 and fails the first test. The upper bound
            // is the largest number of ten digits; a double holds whole numbers of that size
            // exactly, so the comparison after the cast rejects fractions only.
            if (from < 0 || from > 9999999999.0 || from != static_cast<double>(static_cast<std::uint64_t>(from))) {
                Fail("\"serials\": \"from\" wants a number from 0 to 9999999999");
                return false;
            }
            recipe.serials.from = static_cast<std::uint64_t>(from);
            return true;
        }
        const QJsonValue list = scheme.value(QStringLiteral("list"));
        if (!list.isString() || list.toString().isEmpty()) {
            Fail("\"serials\" wants \"random\", {\"from\": N} or {\"list\": FILE}");
            return false;
        }
        const std::string listPath = Beside(m_path, list.toString());
        std::string why;
        auto serials = LoadSerialList(listPath, why);
        // LoadSerialList's reason names the list file and line; Fail puts the recipe's path in
        // front, so the message shows both files.
        if (!serials) {
            Fail(why);
            return false;
        }
        recipe.serials.list = std::move(*serials);
        recipe.serials.listName = listPath;
        return true;
    }

    std::string m_path;
    std::string& m_error;
};

} // namespace

std::optional<Recipe> LoadRecipe(const std::string& path, std::string& error)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        error = "recipe " + path + ": " + file.errorString().toStdString();
        return std::nullopt;
    }
    // Checked before readAll so that a huge file is not taken into memory. A file of exactly
    // 1048576 bytes still passes.
    if (file.size() > kRecipeLimit) {
        error = "recipe " + path + ": larger than a recipe can be";
        return std::nullopt;
    }
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse);
    if (parse.error != QJsonParseError::NoError) {
        error = "recipe " + path + ": not JSON at byte " + std::to_string(parse.offset) + ": " +
                parse.errorString().toStdString();
        return std::nullopt;
    }
    if (!document.isObject()) {
        error = "recipe " + path + ": wants a JSON object";
        return std::nullopt;
    }
    return RecipeReader(path, error).Read(document.object());
}

std::optional<std::vector<std::string>> LoadSerialList(const std::string& path, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "serial list " + path + ": cannot be read";
        return std::nullopt;
    }
    std::vector<std::string> serials;
    std::string line;
    // The number grows on skipped lines too, because continue still runs the increment, so an
    // error names the line as an editor shows it.
    for (int number = 1; std::getline(in, line); ++number) {
        // Trailing white space includes the carriage return that a file with Windows line ends
        // leaves after getline.
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        line.erase(0, first);
        if (line.size() != kSerialDigitCount || !std::all_of(line.begin(), line.end(), SerialCharacter)) {
            error = "serial list " + path + ", line " + std::to_string(number) + ": a serial is " +
                    std::to_string(kSerialDigitCount) + " letters or digits";
            return std::nullopt;
        }
        // The file's order is kept, and a serial listed twice is kept twice.
        serials.push_back(line);
    }
    // A list of blank lines and comments alone is refused here, so a returned list has at least
    // one serial.
    if (serials.empty()) {
        error = "serial list " + path + ": holds no serial";
        return std::nullopt;
    }
    return serials;
}

std::string LabelledPlace(const Recipe& recipe, const std::string& place)
{
    return Labelled(recipe.portLabels, place);
}

void LabelPlaces(const Recipe& recipe, ProductionBoards& boards)
{
    for (BoardTarget& target : boards.present)
        target.where = LabelledPlace(recipe, target.where);
    // The labels alone go with the arrivals' places: a recipe may carry a long serial list.
    if (boards.where)
        boards.where = [labels = recipe.portLabels, place = boards.where](unsigned number) {
            return Labelled(labels, place(number));
        };
}

ProductionOptions RecipeRunOptions(const Recipe& recipe, const std::string& defaultStation)
{
    // The reservation, reprogram and departureGrace fields keep their defaults, as a recipe has no
    // keys for them; a caller may still set them on the result.
    ProductionOptions options;
    options.imagePath = recipe.image;
    options.approvedSha256 = recipe.sha256;
    options.recipe = recipe.name;
    options.verify = recipe.verify;
    options.station = recipe.station.empty() ? defaultStation : recipe.station;
    options.serials = recipe.serials;
    options.rawImage = recipe.rawImage;
    return options;
}

std::string TrayShortNotice(const Recipe& recipe, std::size_t boards)
{
    // The count is a minimum: for a recipe with 4 boards, 2 gives the notice while 4 or 5 give an
    // empty text, as does a recipe without a count.
    if (!recipe.boards || boards >= *recipe.boards)
        return {};
    return "the tray holds " + std::to_string(boards) + " of the " + std::to_string(*recipe.boards) +
           " boards the recipe " + recipe.name + " expects";
}

} // namespace varnel
