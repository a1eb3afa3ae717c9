/*
 * Owns a libusb context and runs a thread that completes its transfers until the last owner lets
 * go. Create starts both, and the destructor ends them in reverse order.
 */
#include "usb/LibusbContext.h"

#include "usb/LibusbErrors.h"

#include <libusb.h>

namespace varnel {

std::shared_ptr<LibusbContext> LibusbContext::Create(int& error)
{
    libusb_context* context = nullptr;
    if (const int result = libusb_init(&context)) {
        error = ErrnoFromLibusbError(result);
        return nullptr;
    }
    error = 0;
    return std::shared_ptr<LibusbContext>(new LibusbContext(context));
}

LibusbContext::LibusbContext(libusb_context* context) : m_context(context)
{
    m_events = std::thread([this] { HandleEvents(); });
}

LibusbContext::~LibusbContext()
{
    // Set before the interrupt, so the woken thread sees it and leaves its loop. The context is
    // freed only after the join, because the thread uses it until then.
    m_stop = true;
    libusb_interrupt_event_handler(m_context);
    m_events.join();
    libusb_exit(m_context);
}

bool LibusbContext::HasHotplug() const
{
    return libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) != 0;
}

void LibusbContext::HandleEvents()
{
    // The wake-up interval only bounds how long a stop request waits if the interrupt is missed.
    timeval interval{0, 250000};
    while (!m_stop)
        libusb_handle_events_timeout_completed(m_context, &interval, nullptr);
}

} // namespace varnel
