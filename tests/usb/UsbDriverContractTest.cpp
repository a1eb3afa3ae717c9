// The driver contract, run against the usb backend: libusb over an emulated kernel interface
// with a simulated board behind it.
#include "../sim/DriverContract.h"
#include "UsbFixture.h"

namespace varnel::test {

class UsbDriverContract : public DriverContract {
protected:
    std::shared_ptr<DriverBackend> Create() override
    {
        m_backend = m_boards.MakeBackend();
        EXPECT_TRUE(m_backend && Eventually([&] { return IsPresent(*m_backend, 0); }));
        return m_backend;
    }
    void Unplug(unsigned n) override
    {
        m_boards.bus->Unplug(n);
        EXPECT_TRUE(Eventually([&] { return !IsPresent(*m_backend, n); }));
    }
    void Replug(unsigned n) override
    {
        m_boards.bus->Replug(n);
        EXPECT_TRUE(Eventually([&] { return IsPresent(*m_backend, n); }));
    }
    void StallEndpoint(unsigned n, std::uint8_t ep) override { Sim(n).StallEndpoint(ep); }
    void BlockNextCall(unsigned n) override { Sim(n).BlockNextCall(); }
    bool WaitUntilBlocked(unsigned n, std::chrono::milliseconds t) override { return Sim(n).WaitUntilBlocked(t); }
    void ReleaseBlocked(unsigned n) override { Sim(n).ReleaseBlocked(); }
    std::vector<std::uint8_t> ExternalMemory(unsigned n) override { return Sim(n).ExternalMemory(); }
    bool HasFrameNumber() const override { return false; }

    SimDevice& Sim(unsigned n) { return *m_boards.sim->Device(n); }

    EmulatedBoards m_boards;
    UsbBackend m_backend; // goes before the bus it talks to
};

INSTANTIATE_TYPED_TEST_SUITE_P(Usb, DriverContractSuite, UsbDriverContract);

} // namespace varnel::test
