/*
 * Supplies the status bar prompt and tool tip for a command id. A lookup asks the control panel's
 * FindCommandString first and turns to the constant table here only when that has nothing. The
 * table joins ids from two namespaces, Cmd and Id, in one list, so both share one number space.
 * CommandActions asks for a text once, when it creates an action, and copies both parts into Qt
 * strings.
 */
#include "gui/shell/CommandTexts.h"

#include "gui/shell/GuiIds.h"
#include "panel/CommandIds.h"

#include <array>

namespace varnel {
namespace {

// One row of the table: an id and its two texts. The rows are constants made from string literals,
// so building the table costs nothing at start-up and the texts live as long as the program.
struct Entry {
    unsigned id;
    // The inner braces in the table fill this by position, prompt before tool tip. Swapping the
    // two would still compile, but would put the long sentence in the tool tip and the short name
    // in the status bar.
    CommandString text;
};

// Prompt for the status bar, then the tool tip.
constexpr std::array kStrings = {
    Entry{Cmd::FileNew, {"Create a new document", "New"}},
    Entry{Cmd::FileOpen, {"Open an existing document", "Open"}},
    Entry{Cmd::FileClose, {"Close the active document", "Close"}},
    Entry{Cmd::FileSave, {"Save the active document", "Save"}},
    Entry{Cmd::FileSaveAs, {"Save the active document under a new name", "Save As"}},
    Entry{Cmd::FilePrintSetup, {"Change the printer and the printing options", "Print Setup"}},
    Entry{Cmd::FilePrint, {"Print the active document", "Print"}},
    Entry{Cmd::FilePrintPreview, {"Show whole pages as they will be printed", "Print Preview"}},
    Entry{Cmd::FileRecent, {"Open this document", "Recent File"}},
    Entry{Cmd::EditCopy, {"Copy the selection to the Clipboard", "Copy"}},
    Entry{Cmd::EditCut, {"Cut the selection and put it on the Clipboard", "Cut"}},
    Entry{Cmd::EditFind, {"Find the given text", "Find"}},
    Entry{Cmd::EditPaste, {"Insert the contents of the Clipboard", "Paste"}},
    Entry{Cmd::EditFindNext, {"Find the next place of the text", "Find Next"}},
    Entry{Cmd::EditReplace, {"Replace a text with another", "Replace"}},
    Entry{Cmd::EditSelectAll, {"Select the whole document", "Select All"}},
    Entry{Cmd::EditUndo, {"Undo the last change", "Undo"}},
    Entry{Cmd::EditRedo, {"Do the last undone change again", "Redo"}},
    Entry{Cmd::WindowNew, {"Open another window on the active document", "New Window"}},
    Entry{Cmd::WindowArrange, {"Line up the icons of minimised windows", "Arrange Icons"}},
    Entry{Cmd::WindowCascade, {"Arrange the windows so that they overlap", "Cascade Windows"}},
    Entry{Cmd::WindowTile, {"Arrange the windows side by side", "Tile Windows"}},
    Entry{Cmd::AppAbout, {"Show the program's name, version and notice", "About"}},
    Entry{Cmd::AppExit, {"Quit the program", "Exit"}},
    Entry{Cmd::HelpFinder, {"List the help topics", "Help Topics"}},
    Entry{Cmd::ContextHelp, {"Show help for the button, menu or window clicked next", "Help"}},
    Entry{Cmd::Help, {"Show help for the current task", "Help"}},
    Entry{Cmd::DefaultHelp, {"Show help for the current task", "Help"}},
    Entry{Cmd::NextPane, {"Go to the next pane", "Next Pane"}},
    Entry{Cmd::PrevPane, {"Go back to the previous pane", "Previous Pane"}},
    Entry{Cmd::ObjectProperties, {"Show the properties of the selected object", "Properties"}},
    Entry{Cmd::ViewToolbar, {"Show or hide the toolbar", "Toggle ToolBar"}},
    Entry{Cmd::ViewStatusBar, {"Show or hide the status bar", "Toggle StatusBar"}},
    Entry{Cmd::ViewUsbDevs, {"Show or hide the USB Device Selection bar", "USB Device Selection"}},
    Entry{Cmd::ViewUsbDevices,
          {"Show the devices attached now with their descriptors, endpoints and pipes", "USB Devices"}},
    Entry{Cmd::OptionsProperties, {"Change the options of the control panel", "Properties"}},
    Entry{Cmd::OptionsAllCommands,
          {"Make every command and field of the control panels available", "Enable All Commands"}},
    Entry{Cmd::OptionsVerifyEeprom,
          {"Read the EEPROM back after Load EEPROM and compare it with the image", "Verify EEPROM"}},
    Entry{Cmd::FileOpenAllDevs, {"Open a control panel window for every device", "Open All Devices"}},
    Entry{Cmd::FileProgramAllDevs,
          {"Program every attached device with one EEPROM image, each with its own serial number",
           "Program All Devices"}},
    Entry{Cmd::FileLedger,
          {"Show the production ledger's records, with charts of the yield and the failure reasons", "Ledger"}},
    Entry{Cmd::HelpWebSite, {"Connect to CorvidChips Download Page", "Connect to CorvidChips Download Page"}},
    Entry{Cmd::HelpContact, {"Contact CorvidChips", "Contact CorvidChips"}},
    Entry{Cmd::HelpContents, {"Contents and Tutorial", "Contents and Tutorial"}},
    Entry{Cmd::HelpUserGuide, {"Control Panel User Guide.", "Control Panel User Guide."}},
    Entry{Id::BarPending, {"Show or hide the pending operations list", "PendingOps"}},
    Entry{Id::BarVendor, {"Show or hide the vendor request bar", "TBar Vendor Request"}},
    Entry{Id::BarIso, {"Show or hide the isochronous transfer bar", "TBar Iso Transfer"}},
    Entry{Id::BarBulk, {"Show or hide the bulk transfer bar", "TBar Bulk Transfer"}},
    Entry{Id::BarReset, {"Show or hide the reset pipe bar", "TBar Reset Pipe"}},
    Entry{Id::BarConfig, {"Show or hide the set interface bar", "TBar Set Config"}},
    Entry{Id::BarUnary, {"Show or hide the unary operations bar", "TBar Unary Ops"}},
};

} // namespace

// Takes any number and does not fail on an unknown one. For 57603 (Cmd::FileSave), if
// FindCommandString has no string, the scan reaches the FileSave row and gives "Save the active
// document" with the tool tip "Save".
CommandString CommandTextOf(unsigned id)
{
    // A string found here ends the search, so a row in kStrings with the same id has no effect. To
    // change the text of such a command, change it at its source and not in this table.
    if (auto own = FindCommandString(id))
        return *own;
    // The scan is linear and needs no sorted ids, so rows can be added anywhere. The first match
    // wins: a second row with the same id would never be reached. Help and DefaultHelp have equal
    // texts but different ids, so each needs its own row.
    for (const Entry& entry : kStrings)
        if (entry.id == id)
            return entry.text;
    // Both texts are empty here. CommandActions still makes a working action from that, with an
    // empty status tip.
    return {};
}

} // namespace varnel
