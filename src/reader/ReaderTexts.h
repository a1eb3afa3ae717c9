#pragma once

// What the reader firmware update tells the user, word for word.
namespace varnel::reader {

inline constexpr const char* kTextUpdateIntro =
    "This Utility updates the firmware on Lumicarta CRX-77. To continue, press OK. To exit Press Cancel.";
inline constexpr const char* kTextRemoveBeforeUpdate =
    "If Lumicarta CRX-77 is connected to your computer, remove it from computer, then press OK.";
inline constexpr const char* kTextConnectAndProgram =
    "Please Read First !!! Connect Lumicarta CRX-77 to your computer, wait 20 seconds for the Windows to complete "
    "its hardware detection process, then press OK.\n\rWhen the Vexa-0 box is displayed on the screen, click on "
    "EEPROM then open tolvane.bix file. After 5 seconds, close the Vexa Control Panel box.";
inline constexpr const char* kTextRemoveBeforeRestore =
    "Remove Lumicarta CRX-77 from your computer / hub USB I/f, then press OK.";
inline constexpr const char* kTextAttachAfterRestore =
    "Attach Lumicarta CRX-77 to your computer / hub USB I/f, then press OK. The Windows will detect the Lumicarta "
    "with new firmware in it.";

// Trace names of the two halves.
inline constexpr const char* kUpdateName = "QVT:CTolmApp::UpdateReaderFirmware()";
inline constexpr const char* kRestoreName = "QVT:CTolmApp::RestoreReaderDrivers()";

// Warnings of the switch on real hardware; %s: the mount points, or why the reader could not
// be taken from its kernel driver.
inline constexpr const char* kTextReaderInUse =
    "Lumicarta CRX-77 is in use: its file system is mounted on %s. Unmount it, then start the update again. "
    "The reader keeps its own driver; nothing has been programmed.";
inline constexpr const char* kTextReaderNotFreed =
    "Lumicarta CRX-77 could not be taken from its system driver (%s). The update needs the udev rule that comes "
    "with Varnel (or root). Nothing has been programmed.";

} // namespace varnel::reader
