#pragma once

namespace varnel {

// Command ids of the main window, the framework's document, edit and window commands and the
// application's own commands. They keep their numbers, as the control panel's ids do.
namespace Cmd {
inline constexpr unsigned FileNew = 57600;
inline constexpr unsigned FileOpen = 57601;
inline constexpr unsigned FileClose = 57602;
inline constexpr unsigned FileSave = 57603;
inline constexpr unsigned FileSaveAs = 57604;
inline constexpr unsigned FilePrintSetup = 57606;
inline constexpr unsigned FilePrint = 57607;
inline constexpr unsigned FilePrintPreview = 57609;
inline constexpr unsigned FileRecent = 57616;
inline constexpr unsigned EditCopy = 57634;
inline constexpr unsigned EditCut = 57635;
inline constexpr unsigned EditFind = 57636;
inline constexpr unsigned EditPaste = 57637;
inline constexpr unsigned EditFindNext = 57640;
inline constexpr unsigned EditReplace = 57641;
inline constexpr unsigned EditSelectAll = 57642;
inline constexpr unsigned EditUndo = 57643;
inline constexpr unsigned EditRedo = 57644;
inline constexpr unsigned WindowNew = 57648;
inline constexpr unsigned WindowArrange = 57649;
inline constexpr unsigned WindowCascade = 57650;
inline constexpr unsigned WindowTile = 57651;
inline constexpr unsigned AppAbout = 57664;
inline constexpr unsigned AppExit = 57665;
inline constexpr unsigned HelpFinder = 57667;
inline constexpr unsigned ContextHelp = 57669;
inline constexpr unsigned Help = 57670;
inline constexpr unsigned DefaultHelp = 57671;
inline constexpr unsigned NextPane = 57680;
inline constexpr unsigned PrevPane = 57681;
inline constexpr unsigned ObjectProperties = 57860;
inline constexpr unsigned ViewToolbar = 59392;
inline constexpr unsigned ViewStatusBar = 59393;
inline constexpr unsigned ViewUsbDevs = 59403;

inline constexpr unsigned OptionsProperties = 32825;
inline constexpr unsigned FileOpenAllDevs = 32852;
inline constexpr unsigned HelpWebSite = 32865;
inline constexpr unsigned HelpContact = 32866;
inline constexpr unsigned HelpContents = 32869;
inline constexpr unsigned HelpUserGuide = 32870;
// The full control panel switch at the end of the Options menu.
inline constexpr unsigned OptionsAllCommands = 32890;
// Options menu: "Verify EEPROM After Programming" (a check mark).
inline constexpr unsigned OptionsVerifyEeprom = 32891;
// View menu: "USB Devices", the window with the tree of the devices attached now.
inline constexpr unsigned ViewUsbDevices = 32895;
// File menu: "Program All Devices..." (production programming of every attached board).
inline constexpr unsigned FileProgramAllDevs = 32900;
// File menu: "Ledger..." (the production ledger's records, charts and report).
inline constexpr unsigned FileLedger = 32901;
// File menu of a control panel: "Firmware Debugger" of its board (simulated boards only).
inline constexpr unsigned DebugFirmware = 32910;
} // namespace Cmd

inline constexpr const char* kMainTitle = "Vexa Control Panel";
inline constexpr const char* kIdlePrompt = "For Help, press F1";

} // namespace varnel
