/*
 * Hands out two callbacks, one updating the reader's firmware and one restoring its drivers, both
 * working through a single lazily built update object.
 */
#include "gui/shell/ReaderWiring.h"

#include "app/ReaderHardware.h"
#include "app/ReaderReattach.h"
#include "reader/ReaderFirmwareUpdate.h"

namespace varnel {

ReaderWiring::ReaderWiring(CTolmApp& app, const std::string& machineRootDir, Backend backend)
    : m_app(app), m_root(machineRootDir), m_backend(std::move(backend)), m_settings(ConfiguredReaderSettings()),
      m_kernel(MakeReaderKernelBinding(m_backend, m_settings))
{}

// Defined here because the header only forward-declares the firmware update class, and unique_ptr
// needs the full type to delete it.
ReaderWiring::~ReaderWiring() = default;

reader::ReaderFirmwareUpdate& ReaderWiring::Update()
{
    // The update gets a bare pointer to the kernel binding, which m_kernel keeps owning.
    if (!m_update)
        m_update = std::make_unique<reader::ReaderFirmwareUpdate>(m_root, m_app.m_strAppDir, m_settings, m_app.Ui(),
                                                                  m_kernel.get());
    return *m_update;
}

void ReaderWiring::ReattachReaders()
{
    if (m_backend)
        ReattachReader(m_backend, m_settings);
}

ReaderFirmware ReaderWiring::Hooks()
{
    // Both lambdas capture this, so the wiring must outlive the hooks.
    return {[this] {
                const int result = Update().UpdateReaderFirmware();
                if (result == 1)
                    ReattachReaders();
                return result;
            },
            [this] {
                Update().RestoreReaderDrivers();
                ReattachReaders();
            }};
}

} // namespace varnel
