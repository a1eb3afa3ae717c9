/*
 * Swaps the reader's driver files and registry keys for the Vexa driver, and later swaps the files
 * back. UpdateReaderFirmware asks the user, checks that the reader is not mounted, runs its file
 * table, deletes the keys and then frees the plugged-in reader from its kernel drivers.
 * RestoreReaderDrivers runs the mirrored table and hands the reader back. Both go through
 * RunFileSteps and DeleteKey, which trace a failure and carry on.
 */
#include "reader/ReaderFirmwareUpdate.h"

#include "platform/StrFormat.h"
#include "platform/Trace.h"
#include "reader/ReaderFiles.h"
#include "reader/ReaderTexts.h"

#include <array>

namespace varnel::reader {

// root, ui and kernel are kept by reference or pointer and must outlive this object. A null kernel
// turns the kernel-driver steps into no-ops that let the update go on.
ReaderFirmwareUpdate::ReaderFirmwareUpdate(const MachineRoot& root, std::string appDir, ReaderSettings settings,
                                           UserInterface& ui, KernelBinding* kernel)
    : m_root(root), m_strAppDir(std::move(appDir)), m_settings(std::move(settings)), m_ui(ui), m_kernel(kernel)
{}

// Plain boxes without an icon; quiet mode does not hold them back.
MessageResult ReaderFirmwareUpdate::Show(const char* text, MessageButtons buttons)
{
    MessageBoxRequest box;
    box.text = text;
    box.caption = kAppCaption;
    box.buttons = buttons;
    box.icon = MessageIcon::None;
    return m_ui.ShowMessage(box);
}

int ReaderFirmwareUpdate::UpdateReaderFirmware()
{
    Trace("%s\n", kUpdateName);
    const MessageResult answer = Show(kTextUpdateIntro, MessageButtons::OkCancel);
    if (answer != MessageResult::Ok)
        return static_cast<int>(answer);
    // Asked before the first change, so a mounted reader ends the update with files and keys
    // untouched.
    if (ReaderInUse(kUpdateName))
        return static_cast<int>(MessageResult::Cancel);
    Show(kTextRemoveBeforeUpdate);

    (void)m_root.FlushKey();
    static constexpr std::array<FileStep, 6> kFiles{{
        {FileAction::Copy, &kVexaDriver},
        {FileAction::Delete, &kReaderPortDriver},
        {FileAction::Delete, &kReaderStorageDriver},
        {FileAction::Copy, &kVexaInf},
        {FileAction::Delete, &kReaderHdcInf},
        {FileAction::Delete, &kReaderUsbInf},
    }};
    RunFileSteps(kFiles, kUpdateName);
    // DeleteKey takes the whole tree, so instances below these keys, such as \0000, go with them.
    DeleteKey(m_settings.scsiEnumKey, kUpdateName);
    DeleteKey(kStorageEnumKey, kUpdateName);
    DeleteKey(UsbEnumKey(m_settings), kUpdateName);
    ScanClassKeys(kUsbClassPath, kReaderUsbInfName);
    ScanClassKeys(kHdcClassPath, kReaderHdcInfName);
    (void)m_root.FlushKey();

    // From here a Cancel result comes after the files and keys were switched; RestoreReaderDrivers
    // puts the files back.
    Show(kTextConnectAndProgram);
    // The reader is plugged in now; it may have been mounted since the first look.
    if (ReaderInUse(kUpdateName) || !TakeFromKernelDrivers())
        return static_cast<int>(MessageResult::Cancel);
    return 1;
}

void ReaderFirmwareUpdate::RestoreReaderDrivers()
{
    Trace("%s\n", kRestoreName);
    Show(kTextRemoveBeforeRestore);

    (void)m_root.FlushKey();
    // The same six files as in the update with copy and delete exchanged; a file added to one
    // table belongs in the other too.
    static constexpr std::array<FileStep, 6> kFiles{{
        {FileAction::Delete, &kVexaDriver},
        {FileAction::Copy, &kReaderPortDriver},
        {FileAction::Copy, &kReaderStorageDriver},
        {FileAction::Delete, &kVexaInf},
        {FileAction::Copy, &kReaderHdcInf},
        {FileAction::Copy, &kReaderUsbInf},
    }};
    RunFileSteps(kFiles, kRestoreName);
    DeleteKey(UsbEnumKey(m_settings), kRestoreName);
    ScanClassKeys(kUsbClassPath, kVexaInfName);
    (void)m_root.FlushKey();
    GiveBackToKernelDrivers();

    Show(kTextAttachAfterRestore);
}

void ReaderFirmwareUpdate::ScanClassKeys(std::string_view classPath, std::string_view infName)
{
    const std::string path(classPath);
    // n = 0 gives the instance 0000, n = 12 gives 0012. Counting goes on past a deleted instance
    // because the next name depends on n alone.
    for (int n = 0;; ++n) {
        const std::string name = StrFormat("%s%04d", path.c_str(), n);
        auto key = m_root.OpenKey(name);
        if (!key)
            return;
        std::string infPath;
        // The result is kept until after CloseKey, so the key is closed on both paths and this
        // handle is gone when DeleteKey runs.
        const bool read = m_root.QueryString(*key, "InfPath", infPath);
        m_root.CloseKey(*key);
        if (!read)
            return;
        // Letter case counts here: only the exact name the driver wrote is the driver's.
        if (infPath == infName)
            DeleteKey(name, "QVT:CTolmApp::ScanClassKeys()");
    }
}

void ReaderFirmwareUpdate::RunFileSteps(std::span<const FileStep> steps, const char* caller)
{
    for (const FileStep& step : steps) {
        const std::string target = InstalledPath(m_root, *step.file);
        if (step.action == FileAction::Copy) {
            const std::string source = ProgramCopy(m_strAppDir, *step.file);
            const bool copied = m_root.CopyFile(source, target);
            Trace("%s: copy %s to %s: %s\n", caller, source.c_str(), target.c_str(), copied ? "done" : "failed");
        } else {
            const bool deleted = m_root.DeleteFile(target);
            Trace("%s: delete %s: %s\n", caller, target.c_str(), deleted ? "done" : "failed");
        }
    }
}

void ReaderFirmwareUpdate::DeleteKey(const std::string& name, const char* caller)
{
    const bool deleted = m_root.DeleteKeyTree(name);
    Trace("%s: delete key %s: %s\n", caller, name.c_str(), deleted ? "done" : "failed");
}

} // namespace varnel::reader
