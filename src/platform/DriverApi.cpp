/*
 * Turns numeric handles into calls on a pluggable backend. OpenDriver asks the installed backend
 * for a connection and files it in one process-wide table; DriverIoControl looks it up there and
 * forwards the request, and CloseDriver takes it out. A backend must be installed before the first
 * open. Errors travel beside the return values in a per-thread variable.
 */
#include "platform/DriverApi.h"

#include "platform/DriverBackend.h"
#include "platform/ExitSignals.h"
#include "platform/StrFormat.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <span>

namespace varnel {
namespace {

// Successful calls do not clear this, so it means something only right after a failure.
thread_local int t_lastError = 0;

// One mutex guards both the map and the backend. Lookups hand out shared_ptr copies, so callers
// work on the object after the lock is released.
class HandleTable {
public:
    DriverHandle Add(std::shared_ptr<DriverConnection> connection)
    {
        std::lock_guard lock(m_mutex);
        // Numbers count up from 1 and are not reused, so a stale handle finds nothing instead of
        // somebody else's connection.
        const DriverHandle handle = m_next++;
        m_open.emplace(handle, std::move(connection));
        return handle;
    }

    std::shared_ptr<DriverConnection> Find(DriverHandle handle)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_open.find(handle);
        return it == m_open.end() ? nullptr : it->second;
    }

    // The connection itself goes when its last in-flight call returns.
    bool Remove(DriverHandle handle)
    {
        std::lock_guard lock(m_mutex);
        // When the table holds the last reference, the connection is destroyed under the lock; its
        // destructor must not call back into this table.
        return m_open.erase(handle) > 0;
    }

    std::size_t Count()
    {
        std::lock_guard lock(m_mutex);
        return m_open.size();
    }

    void SetBackend(std::shared_ptr<DriverBackend> backend)
    {
        std::lock_guard lock(m_mutex);
        m_backend = std::move(backend);
    }

    std::shared_ptr<DriverBackend> Backend()
    {
        std::lock_guard lock(m_mutex);
        return m_backend;
    }

private:
    std::mutex m_mutex;
    std::map<DriverHandle, std::shared_ptr<DriverConnection>> m_open;
    DriverHandle m_next = 1;
    std::shared_ptr<DriverBackend> m_backend;
};

HandleTable& Table()
{
    static HandleTable table;
    return table;
}

} // namespace

std::string DeviceName(unsigned number)
{
    return StrFormat("Vexa-%u", number);
}

DriverHandle OpenDriver(const std::string& deviceName)
{
    // This reference keeps the backend alive during the open, even if another is installed
    // meanwhile.
    auto backend = Table().Backend();
    if (!backend) {
        t_lastError = ENOENT;
        return kInvalidDriverHandle;
    }
    int error = 0;
    std::unique_ptr<DriverConnection> connection = backend->Open(deviceName, error);
    if (!connection) {
        // A backend that fails without giving a reason must not leave 0 as the error.
        t_lastError = error ? error : ENOENT;
        return kInvalidDriverHandle;
    }
    return Table().Add(std::move(connection));
}

bool DriverIoControl(DriverHandle handle, std::uint32_t code, const void* input, std::uint32_t inputSize, void* output,
                     std::uint32_t outputSize, std::uint32_t* bytesReturned)
{
    std::uint32_t returned = 0;
    if (bytesReturned)
        *bytesReturned = 0;
    auto connection = Table().Find(handle);
    if (!connection) {
        t_lastError = EBADF;
        return false;
    }
    std::span<const std::uint8_t> in;
    // A null pointer or a zero size becomes an empty span, so the backend does not see one without
    // the other.
    if (input && inputSize)
        in = {static_cast<const std::uint8_t*>(input), inputSize};
    std::span<std::uint8_t> out;
    if (output && outputSize)
        out = {static_cast<std::uint8_t*>(output), outputSize};
    // Runs outside the table's lock, so a request that blocks does not hold up other handles.
    const int error = connection->IoControl(code, in, out, returned);
    // The count is passed on after a failure too.
    if (bytesReturned)
        *bytesReturned = returned;
    if (error != 0) {
        t_lastError = error;
        return false;
    }
    return true;
}

void CloseDriver(DriverHandle handle)
{
    // A second close of the same handle ends here as well, and shows only in the last error.
    if (!Table().Remove(handle))
        t_lastError = EBADF;
}

int GetLastDriverError()
{
    return t_lastError;
}

void SetLastDriverError(int error)
{
    t_lastError = error;
}

std::string SystemErrorText(int error)
{
    std::string scratch(256, '\0');
    // GNU strerror_r returns the text, which may or may not live in 'scratch'.
    const char* text = strerror_r(error, scratch.data(), scratch.size());
    return text ? std::string(text) : std::string();
}

void InstallDriverBackend(std::shared_ptr<DriverBackend> backend)
{
    Table().SetBackend(std::move(backend));
}

std::shared_ptr<DriverBackend> InstalledDriverBackend()
{
    return Table().Backend();
}

void AbortDriverOnExitSignal()
{
    // Must come first: OnStop starts its watching thread only when the signal pipe already exists.
    ExitSignals::Install();
    ExitSignals::OnStop([] {
        // Looked up when the stop runs, so a backend installed after this registration is the one
        // aborted. The stop does not run inside the signal handler, so taking the table's mutex is
        // allowed.
        if (const auto backend = InstalledDriverBackend())
            backend->AbortAll();
    });
}

std::size_t OpenDriverHandleCount()
{
    return Table().Count();
}

} // namespace varnel
