// The driver contract, run against the simulated backend.
#include "DriverContract.h"
#include "sim/SimBackend.h"

namespace varnel::test {

// Runs the shared driver contract on the simulated backend. Create builds the backend and keeps it
// in m_backend, and the other overrides reach through it to device n to pull, stall or block it
// from outside.
class SimDriverContract : public DriverContract {
protected:
    std::shared_ptr<DriverBackend> Create() override
    {
        std::string error;
        m_backend = MakeSimBackend(SimOptions{"board", "", false}, error);
        // EXPECT and not ASSERT, because an ASSERT returns without a value and this function must
        // return one. A failure is reported with its reason.
        EXPECT_TRUE(m_backend) << error;
        return m_backend;
    }
    void Unplug(unsigned n) override { m_backend->Device(n)->Unplug(); }
    void Replug(unsigned n) override { m_backend->Device(n)->Replug(); }
    void StallEndpoint(unsigned n, std::uint8_t ep) override { m_backend->Device(n)->StallEndpoint(ep); }
    void BlockNextCall(unsigned n) override { m_backend->Device(n)->BlockNextCall(); }
    bool WaitUntilBlocked(unsigned n, std::chrono::milliseconds t) override
    {
        return m_backend->Device(n)->WaitUntilBlocked(t);
    }
    void ReleaseBlocked(unsigned n) override { m_backend->Device(n)->ReleaseBlocked(); }
    std::vector<std::uint8_t> ExternalMemory(unsigned n) override { return m_backend->Device(n)->ExternalMemory(); }

    SimBackend m_backend;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Sim, DriverContractSuite, SimDriverContract);

} // namespace varnel::test
