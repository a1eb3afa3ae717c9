/*
 * Creates device tree documents through the app's document template and compares their nodes,
 * flattened depth first into plain lines, with the expected tree. The document types must be
 * registered before a template is used, which the fixture does ahead of each test. Replacing the
 * template's makeFrame hook lets the tests watch a document being built, or make its window fail,
 * without a desktop. The remaining tests cover closing, saving and the choice of type in File New.
 */
#include "app/RTreDoc.h"
#include "app/TolmApp.h"

#include "RecordingUserInterface.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnel {
namespace {

// A copy of one node's values, so a list of lines stays valid whatever happens to its tree. The
// parent caption is the text stored in the node and need not equal the parent's label: the hub
// stores "Host Controller" under a node labelled "USB Host Controller".
struct Line {
    std::string label;
    std::string kind;
    std::string parentCaption;
    int level;
    bool operator==(const Line&) const = default;
};

// Adds a node before its children, so the list reads from top to bottom like an opened tree. The
// stored level is checked against the real depth of the recursion; a mismatch is reported and the
// walk goes on.
void Flatten(const CTreeItem& node, std::vector<Line>& lines, int depth)
{
    EXPECT_EQ(node.m_nLevel, depth) << node.m_strLabel;
    lines.push_back({node.m_strLabel, node.m_strKind, node.m_strParentCaption, node.m_nLevel});
    for (const auto& child : node.m_children)
        Flatten(*child, lines, depth + 1);
}

// A document without a root gives an empty list, so a hint sent too early would be recorded with
// size 0.
std::vector<Line> Lines(const CRTreDoc& doc)
{
    std::vector<Line> lines;
    if (doc.Root())
        Flatten(*doc.Root(), lines, 0);
    return lines;
}

class DeviceTreeDocTest : public ::testing::Test {
protected:
    void SetUp() override { app.RegisterDocumentTypes(); }
    // The cast leaves a null pointer null, so a document that could not be made still shows as
    // nullptr to the caller.
    CRTreDoc* NewTree() { return static_cast<CRTreDoc*>(app.DeviceTrees().OpenNewDocument()); }

    test::RecordingUserInterface ui;
    CTolmApp app{ui};
};

TEST_F(DeviceTreeDocTest, NewDocumentHoldsTheFourteenNodesInOrder)
{
    // A view registered with the window is told the hint once the tree exists.
    std::vector<std::pair<int, std::size_t>> hints;
    // Runs while the document is being made, early enough to hear the hint. Each hint is stored
    // with the node count at that moment: a single pair with 14 shows that it came once, and with
    // the tree complete.
    app.DeviceTrees().makeFrame = [&hints](Document& doc) {
        auto* tree = static_cast<CRTreDoc*>(&doc);
        doc.ViewList().Connect([&hints, tree](int hint) { hints.emplace_back(hint, Lines(*tree).size()); });
        return true;
    };
    CRTreDoc* doc = NewTree();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->Title(), "USB Device Selection");
    EXPECT_EQ(doc->IsBuilt(), 1);
    EXPECT_EQ(hints, (std::vector<std::pair<int, std::size_t>>{{CRTreDoc::HINT_TREE_BUILT, 14}}));

    // Three nodes lead down to the hub, the first port adds five and the second six, as its
    // endpoint has two pipes: 3 + 5 + 6 = 14. The step from level 7 back to 3 is where the second
    // port begins.
    const std::vector<Line> expected = {
        {"Computer", "root", "Computer", 0},
        {"USB Host Controller", "host", "Computer", 1},
        {"USB Root Hub", "hub", "Host Controller", 2},
        {"Port", "port", "Root Hub", 3},
        {"Device", "dev", "Port", 4},
        {"Interface", "intf", "Device", 5},
        {"Endpoint", "endp", "Intf", 6},
        {"Pipe", "pipe", "Endpoint", 7},
        {"Port", "port", "Root Hub", 3},
        {"Device", "dev", "Port", 4},
        {"Interface", "intf", "Device", 5},
        {"Endpoint", "endp", "Intf", 6},
        {"Pipe", "pipe", "Endpoint", 7},
        {"Pipe", "pipe", "Endpoint", 7},
    };
    EXPECT_EQ(Lines(*doc), expected);
}

TEST_F(DeviceTreeDocTest, TwoTreesAreIndependentAndClosingOneKeepsTheOther)
{
    CRTreDoc* first = NewTree();
    CRTreDoc* second = NewTree();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->Root(), second->Root());
    EXPECT_EQ(Lines(*first), Lines(*second));
    EXPECT_EQ(second->Title(), "USB Device Selection");

    // Taken before the first tree is closed, to show that closing leaves the second one's nodes as
    // they were.
    const std::vector<Line> before = Lines(*second);
    app.DeviceTrees().CloseDocument(first);
    ASSERT_EQ(app.DeviceTrees().Documents(), std::vector<Document*>{second});
    EXPECT_EQ(Lines(*second), before);
}

TEST_F(DeviceTreeDocTest, SavingWritesAnEmptyFileAndAFailedNewDocumentIsDropped)
{
    QTemporaryDir dir;
    CRTreDoc* doc = NewTree();
    ASSERT_NE(doc, nullptr);
    const std::string path = dir.filePath(QStringLiteral("tree")).toStdString();
    // The file starts with 11 bytes, so a size of 0 after saving proves that old content is cut
    // off. It is closed first so that those bytes are really on disk.
    QFile old(QString::fromStdString(path));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content");
    old.close();
    EXPECT_TRUE(doc->OnSaveDocument(path));
    EXPECT_EQ(QFile(QString::fromStdString(path)).size(), 0);
    EXPECT_FALSE(doc->OnSaveDocument(dir.filePath(QStringLiteral("no/such/folder/tree")).toStdString()));

    // A window that cannot be made leaves no document behind.
    app.DeviceTrees().makeFrame = [](Document&) { return false; };
    EXPECT_EQ(NewTree(), nullptr);
    // The one left is the document made at the start of the test.
    EXPECT_EQ(app.DeviceTrees().Documents().size(), 1u);
}

TEST_F(DeviceTreeDocTest, FileNewAsksOnlyWhenThereIsAChoiceAndOffersTheTypesInOrder)
{
    std::vector<std::string> offered;
    Document* made = app.OnFileNew([&offered](const std::vector<DocTemplate*>& types) -> DocTemplate* {
        for (DocTemplate* type : types)
            offered.push_back(type->TypeString());
        // The last type offered is picked, and the new document must then belong to the device
        // tree template. A chooser that returns nullptr makes no document.
        return types.back();
    });
    // Each string holds seven fields separated by newlines. Empty fields keep their newline, since
    // a field is known by its position.
    EXPECT_EQ(offered, (std::vector<std::string>{"\nUSB_Device_\nTolm\n\n\nTolm.Document\nTolm Document",
                                                 "\nHexEdit_\nHexEdit\n\n\nHexEdit.Document\nHexEdit Document",
                                                 "\nUsbDevs_\nUsbDevs\n\n\nUsbDevs.Document\nUsbDevs Document"}));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Template(), &app.DeviceTrees());
    EXPECT_EQ(app.OnFileNew([](const std::vector<DocTemplate*>&) { return nullptr; }), nullptr);
    // Without the desktop window the hex editor type has no document class to make.
    EXPECT_EQ(app.HexEditors().OpenNewDocument(), nullptr);
}

} // namespace
} // namespace varnel
