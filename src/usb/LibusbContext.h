#pragma once

#include <atomic>
#include <memory>
#include <thread>

struct libusb_context;

namespace varnel {

// The process's libusb context and the thread that handles its events: it completes the
// asynchronous transfers every device call waits on, enforces their time-outs and delivers
// hot-plug notices. Created by the usb backend; devices keep it alive while they exist.
class LibusbContext {
public:
    // Null with an errno value in 'error' when libusb cannot start.
    static std::shared_ptr<LibusbContext> Create(int& error);
    ~LibusbContext();

    LibusbContext(const LibusbContext&) = delete;
    LibusbContext& operator=(const LibusbContext&) = delete;

    libusb_context* Get() const { return m_context; }
    bool HasHotplug() const;

private:
    explicit LibusbContext(libusb_context* context);
    void HandleEvents();

    libusb_context* const m_context;
    std::atomic<bool> m_stop{false};
    std::thread m_events;
};

} // namespace varnel
