/*
 * Offers the reader firmware update and driver restore as two callbacks, and reconnects simulated
 * readers after them. The updater is created on first use and then shared by both callbacks.
 */
#include "gui/ReaderWiring.h"

#include "reader/ReaderFirmwareUpdate.h"
#include "sim/ReaderPreset.h"
#include "sim/SimBackend.h"

namespace varnel {

ReaderWiring::ReaderWiring(CTolmApp& app, const std::string& machineRootDir, std::shared_ptr<DriverBackend> backend)
    : m_app(app), m_root(machineRootDir), m_backend(std::move(backend))
{
}

ReaderWiring::~ReaderWiring() = default;

reader::ReaderFirmwareUpdate& ReaderWiring::Update()
{
    if (!m_update)
        m_update = std::make_unique<reader::ReaderFirmwareUpdate>(m_root, m_app);
    return *m_update;
}

void ReaderWiring::ReattachReaders()
{
    // On a backend that is not simulated there is nothing to reattach.
    auto* sim = dynamic_cast<SimBackend*>(m_backend.get());
    if (!sim)
        return;
    for (unsigned n : sim->DeviceNumbers())
        if (sim->Device(n)->PresetName() == sim::kReaderPresetName)
            sim->Reattach(n);
}

ReaderFirmware ReaderWiring::Hooks()
{
    // Both callbacks capture this object, so it must outlive them.
    return {[this] {
                // Only a result of 1 reattaches the readers, whereas a restore does so regardless.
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
