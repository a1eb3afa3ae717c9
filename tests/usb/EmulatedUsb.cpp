#include "EmulatedUsb.h"

#include "platform/StrFormat.h"

#include <gtest/gtest.h>
#include <umockdev.h>

#include <linux/types.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace varnel::test {
namespace {

constexpr std::size_t kSetupSize = 8;
// The simulated endpoint answers "nothing yet" after this long; the URB then stays pending, as
// a NAKed request does on a real bus, until data comes or libusb discards it.
constexpr std::chrono::milliseconds kNakPoll{20};
// The kernel's name for an interface a program has claimed through the node.
constexpr const char* kClaimedByProgram = "usbfs";

using DataPtr = UMockdevIoctlData*;

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using HandlerRef = std::unique_ptr<UMockdevIoctlBase, GObjectUnref>;

void Unref(DataPtr data)
{
    if (data)
        umockdev_ioctl_data_unref(data);
}

// One URB libusb submitted, served on a thread of its own until it is finished.
struct Urb {
    DataPtr header = nullptr; // the usbdevfs_urb with its iso packet descriptors
    DataPtr buffer = nullptr;
    gulong clientAddress = 0;
    std::atomic<bool> discarded{false};
    std::thread worker; // joined by the node before the URB goes

    usbdevfs_urb* Header() const { return reinterpret_cast<usbdevfs_urb*>(header->data); }
    ~Urb()
    {
        Unref(buffer);
        Unref(header);
    }
};

} // namespace

// The device node of one plugged device: its ioctl handler answers as the kernel's usbdevfs
// would, handing each transfer to the simulated device.
class EmulatedNode {
public:
    // 'gate' runs as each URB starts (the simulated device's test controls); may be empty.
    EmulatedNode(std::shared_ptr<UsbDevice> device, std::function<int()> gate)
        : m_device(std::move(device)), m_gate(std::move(gate))
    {}
    ~EmulatedNode()
    {
        Gone();
        for (auto& urb : Snapshot())
            urb->worker.join();
        for (gpointer client : m_clients)
            g_object_unref(client);
    }

    // A handler for umockdev that serves the node's requests. umockdev's thread may deliver
    // requests to it as long as a client holds the node open, also after the handler was
    // detached from the testbed, so the handler keeps the node alive until it is finalized.
    static HandlerRef MakeHandler(const std::shared_ptr<EmulatedNode>& node)
    {
        HandlerRef handler(umockdev_ioctl_base_new());
        g_signal_connect_data(handler.get(), "handle-ioctl", G_CALLBACK(&EmulatedNode::OnIoctl),
                              std::make_unique<std::shared_ptr<EmulatedNode>>(node).release(),
                              &EmulatedNode::ReleaseHandlerNode, G_CONNECT_AFTER);
        g_signal_connect_data(handler.get(), "client-connected", G_CALLBACK(&EmulatedNode::OnClient),
                              std::make_unique<std::shared_ptr<EmulatedNode>>(node).release(),
                              &EmulatedNode::ReleaseHandlerNode, G_CONNECT_AFTER);
        return handler;
    }

    // No program has the node open any more: nothing can send it a request.
    bool Closed() const
    {
        std::lock_guard lock(m_mutex);
        return std::none_of(m_clients.begin(), m_clients.end(), [](gpointer client) {
            return umockdev_ioctl_client_get_connected(static_cast<UMockdevIoctlClient*>(client));
        });
    }

    // The device has left: no new request is taken, pending ones end with ENODEV.
    void Gone()
    {
        m_gone = true;
        for (auto& urb : Snapshot())
            urb->discarded = true;
    }

    std::vector<std::string> Requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    // The driver the kernel binds to the interface when it probes it; bound from the start.
    void SetDriver(std::uint8_t interfaceNumber, std::string driver)
    {
        std::lock_guard lock(m_mutex);
        m_drivers[interfaceNumber] = driver;
        m_native[interfaceNumber] = std::move(driver);
    }
    std::string Driver(std::uint8_t interfaceNumber) const
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_drivers.find(interfaceNumber);
        return it == m_drivers.end() ? std::string() : it->second;
    }

private:
    static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer node)
    {
        return (*static_cast<std::shared_ptr<EmulatedNode>*>(node))->Handle(client);
    }
    static void OnClient(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer node)
    {
        auto& self = **static_cast<std::shared_ptr<EmulatedNode>*>(node);
        std::lock_guard lock(self.m_mutex);
        self.m_clients.push_back(g_object_ref(client));
    }
    static void ReleaseHandlerNode(gpointer node, GClosure*)
    {
        std::unique_ptr<std::shared_ptr<EmulatedNode>> owned(static_cast<std::shared_ptr<EmulatedNode>*>(node));
    }

    std::vector<std::shared_ptr<Urb>> Snapshot()
    {
        std::lock_guard lock(m_mutex);
        return m_all;
    }

    void Log(const char* name)
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(name);
    }

    static void Complete(UMockdevIoctlClient* client, int error)
    {
        umockdev_ioctl_client_complete(client, error ? -1 : 0, error);
    }

    gboolean Handle(UMockdevIoctlClient* client);
    int SubmitUrb(UMockdevIoctlData* arg);
    int ReapUrb(UMockdevIoctlData* arg);
    int DiscardUrb(UMockdevIoctlData* arg);
    void Serve(Urb& urb);
    int ServeControl(usbdevfs_urb& u, std::uint8_t* data, int& actual);
    int ServeBulk(const Urb& urb, usbdevfs_urb& u, std::uint8_t* data, int& actual);
    int ServeIso(usbdevfs_urb& u, std::uint8_t* data);
    int GetDriver(UMockdevIoctlData* arg);
    int DriverIoctl(UMockdevIoctlData* arg, int& result);
    static std::uint8_t InterfaceArg(UMockdevIoctlData* arg);
    int Claim(std::uint8_t interfaceNumber);
    int Release(std::uint8_t interfaceNumber);

    const std::shared_ptr<UsbDevice> m_device;
    const std::function<int()> m_gate;
    std::atomic<bool> m_gone{false};
    std::vector<std::shared_ptr<Urb>> m_all;     // submitted, not reaped; guarded by m_mutex
    std::deque<std::shared_ptr<Urb>> m_finished; // ready to reap; guarded by m_mutex
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;           // guarded by m_mutex
    std::map<std::uint8_t, std::string> m_drivers; // bound driver by interface; guarded by m_mutex
    std::map<std::uint8_t, std::string> m_native;  // what a probe binds; guarded by m_mutex
    std::vector<gpointer> m_clients;               // each connection, referenced; guarded by m_mutex
};

gboolean EmulatedNode::Handle(UMockdevIoctlClient* client)
{
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    int error = 0;
    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        Log("GET_CAPABILITIES");
        DataPtr caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(guint32), nullptr);
        *reinterpret_cast<guint32*>(caps->data) = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                                  USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_ZERO_PACKET;
        Unref(caps);
        break;
    }
    case USBDEVFS_CLAIMINTERFACE:
        Log("CLAIMINTERFACE");
        error = m_gone ? ENODEV : Claim(InterfaceArg(arg));
        break;
    case USBDEVFS_RELEASEINTERFACE:
        Log("RELEASEINTERFACE");
        error = m_gone ? ENODEV : Release(InterfaceArg(arg));
        break;
    case USBDEVFS_SETINTERFACE: {
        Log("SETINTERFACE");
        DataPtr d = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_setinterface), nullptr);
        const auto* s = reinterpret_cast<const usbdevfs_setinterface*>(d->data);
        error = m_gone ? ENODEV
                       : m_device->SetAltSetting(static_cast<std::uint8_t>(s->interface),
                                                 static_cast<std::uint8_t>(s->altsetting));
        Unref(d);
        break;
    }
    case USBDEVFS_CLEAR_HALT: {
        Log("CLEAR_HALT");
        DataPtr d = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned int), nullptr);
        error = m_gone ? ENODEV : m_device->ClearHalt(static_cast<std::uint8_t>(*reinterpret_cast<unsigned*>(d->data)));
        Unref(d);
        break;
    }
    case USBDEVFS_RESET:
        Log("RESET");
        error = m_gone ? ENODEV : m_device->ResetPort();
        break;
    case USBDEVFS_SUBMITURB: error = SubmitUrb(arg); break;
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: error = ReapUrb(arg); break;
    case USBDEVFS_DISCARDURB: error = DiscardUrb(arg); break;
    case USBDEVFS_GETDRIVER: error = GetDriver(arg); break;
    case USBDEVFS_IOCTL: {
        // Like the kernel's: CONNECT answers 1 when a driver bound, 0 when none matched.
        int result = 0;
        error = DriverIoctl(arg, result);
        if (!error) {
            umockdev_ioctl_client_complete(client, result, 0);
            return TRUE;
        }
        break;
    }
    case USBDEVFS_DISCONNECT_CLAIM: {
        Log("DISCONNECT_CLAIM");
        DataPtr d = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_disconnect_claim), nullptr);
        const auto* c = reinterpret_cast<const usbdevfs_disconnect_claim*>(d->data);
        {
            std::lock_guard lock(m_mutex);
            m_drivers[static_cast<std::uint8_t>(c->interface)] = kClaimedByProgram;
        }
        Unref(d);
        error = m_gone ? ENODEV : 0;
        break;
    }
    default:
        Log("UNKNOWN");
        error = ENOTTY;
        break;
    }
    Complete(client, error);
    return TRUE;
}

int EmulatedNode::SubmitUrb(UMockdevIoctlData* arg)
{
    if (m_gone)
        return ENODEV;
    auto urb = std::make_shared<Urb>();
    // An isochronous URB carries its packet descriptors after the header, so its size is known
    // only from the header. The client shares this address space (umockdev's preload runs in
    // the test program), so the count is read in place before the URB is resolved once.
    const auto* peek = *reinterpret_cast<const usbdevfs_urb* const*>(arg->data);
    std::size_t size = sizeof(usbdevfs_urb);
    if (peek->type == USBDEVFS_URB_TYPE_ISO && peek->number_of_packets > 0)
        size += static_cast<std::size_t>(peek->number_of_packets) * sizeof(usbdevfs_iso_packet_desc);
    urb->header = umockdev_ioctl_data_resolve(arg, 0, size, nullptr);
    if (!urb->header)
        return EFAULT;
    urb->clientAddress = urb->header->client_addr;
    usbdevfs_urb* u = urb->Header();
    if (u->buffer_length < 0)
        return EINVAL;
    urb->buffer = umockdev_ioctl_data_resolve(urb->header, G_STRUCT_OFFSET(usbdevfs_urb, buffer),
                                              static_cast<gsize>(u->buffer_length), nullptr);
    if (!urb->buffer && u->buffer_length > 0)
        return EFAULT;
    Log("SUBMITURB");
    {
        std::lock_guard lock(m_mutex);
        m_all.push_back(urb);
    }
    urb->worker = std::thread([this, raw = urb.get()] { Serve(*raw); });
    return 0;
}

int EmulatedNode::ReapUrb(UMockdevIoctlData* arg)
{
    std::shared_ptr<Urb> urb;
    {
        std::lock_guard lock(m_mutex);
        if (m_finished.empty())
            return m_gone && m_all.empty() ? ENODEV : EAGAIN;
        urb = m_finished.front();
        m_finished.pop_front();
        std::erase(m_all, urb);
    }
    urb->worker.join();
    DataPtr slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(gpointer), nullptr);
    umockdev_ioctl_data_set_ptr(slot, 0, urb->header);
    Unref(slot);
    return 0;
}

int EmulatedNode::DiscardUrb(UMockdevIoctlData* arg)
{
    const gulong address = *reinterpret_cast<const gulong*>(arg->data);
    std::lock_guard lock(m_mutex);
    for (auto& urb : m_all) {
        if (urb->clientAddress == address && !urb->discarded) {
            urb->discarded = true;
            return 0;
        }
    }
    return EINVAL; // finished already
}

void EmulatedNode::Serve(Urb& urb)
{
    usbdevfs_urb& u = *urb.Header();
    auto* data = urb.buffer ? reinterpret_cast<std::uint8_t*>(urb.buffer->data) : nullptr;
    int actual = 0;
    int error = m_gate ? m_gate() : 0;
    if (!error) {
        switch (u.type) {
        case USBDEVFS_URB_TYPE_CONTROL: error = ServeControl(u, data, actual); break;
        case USBDEVFS_URB_TYPE_BULK:
        case USBDEVFS_URB_TYPE_INTERRUPT: error = ServeBulk(urb, u, data, actual); break;
        case USBDEVFS_URB_TYPE_ISO: error = ServeIso(u, data); break;
        default: error = EINVAL; break;
        }
    }
    if (m_gone || error == ENODEV)
        error = ENODEV;
    else if (urb.discarded)
        error = ENOENT; // unlinked by a discard
    u.status = -error;
    u.actual_length = actual;
    std::lock_guard lock(m_mutex);
    for (auto& submitted : m_all)
        if (submitted.get() == &urb)
            m_finished.push_back(submitted);
}

int EmulatedNode::ServeControl(usbdevfs_urb& u, std::uint8_t* data, int& actual)
{
    if (!data || u.buffer_length < static_cast<int>(kSetupSize))
        return EINVAL;
    UsbSetup setup;
    setup.requestType = data[0];
    setup.request = data[1];
    setup.value = static_cast<std::uint16_t>(data[2] | data[3] << 8);
    setup.index = static_cast<std::uint16_t>(data[4] | data[5] << 8);
    const std::size_t length = std::min<std::size_t>(data[6] | data[7] << 8, u.buffer_length - kSetupSize);
    std::uint32_t transferred = 0;
    const int error = m_device->ControlTransfer(setup, std::span(data + kSetupSize, length),
                                                std::chrono::milliseconds(5000), transferred);
    actual = static_cast<int>(transferred);
    return error;
}

int EmulatedNode::ServeBulk(const Urb& urb, usbdevfs_urb& u, std::uint8_t* data, int& actual)
{
    std::span<std::uint8_t> span(data, data ? static_cast<std::size_t>(u.buffer_length) : 0);
    // The device NAKs while it has no room or no data; packets it took before that are not
    // sent again, so each try goes on where the last one stopped.
    std::size_t done = 0;
    for (;;) {
        if (urb.discarded || m_gone)
            return 0;
        std::uint32_t transferred = 0;
        const int error = m_device->BulkTransfer(u.endpoint, span.subspan(done), kNakPoll, transferred);
        done += transferred;
        if (error != ETIMEDOUT || done == span.size()) {
            actual = static_cast<int>(done);
            return error;
        }
    }
}

int EmulatedNode::ServeIso(usbdevfs_urb& u, std::uint8_t* data)
{
    const auto count = static_cast<std::uint32_t>(u.number_of_packets);
    if (count == 0 || !data)
        return EINVAL;
    const std::uint32_t packetSize = u.iso_frame_desc[0].length;
    std::vector<IsoPacketResult> results(count);
    const IsoLayout layout{packetSize, count, count, 1};
    const int error = m_device->IsoTransfer(u.endpoint, std::span(data, std::size_t{packetSize} * count), layout,
                                            results, std::chrono::milliseconds(5000));
    for (std::uint32_t i = 0; i < count; ++i) {
        u.iso_frame_desc[i].actual_length = error ? 0 : results[i].length;
        u.iso_frame_desc[i].status = static_cast<unsigned>(-(error ? error : results[i].status));
    }
    return error;
}

std::uint8_t EmulatedNode::InterfaceArg(UMockdevIoctlData* arg)
{
    DataPtr d = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned int), nullptr);
    const auto number = static_cast<std::uint8_t>(*reinterpret_cast<const unsigned int*>(d->data));
    Unref(d);
    return number;
}

// As the kernel does: an interface held by a kernel driver cannot be claimed.
int EmulatedNode::Claim(std::uint8_t interfaceNumber)
{
    std::lock_guard lock(m_mutex);
    std::string& driver = m_drivers[interfaceNumber];
    if (!driver.empty() && driver != kClaimedByProgram)
        return EBUSY;
    driver = kClaimedByProgram;
    return 0;
}

int EmulatedNode::Release(std::uint8_t interfaceNumber)
{
    std::lock_guard lock(m_mutex);
    std::string& driver = m_drivers[interfaceNumber];
    if (driver != kClaimedByProgram)
        return EINVAL;
    driver.clear();
    return 0;
}

int EmulatedNode::GetDriver(UMockdevIoctlData* arg)
{
    DataPtr d = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_getdriver), nullptr);
    auto* g = reinterpret_cast<usbdevfs_getdriver*>(d->data);
    Log(StrFormat("GETDRIVER %u", g->interface).c_str());
    const std::string driver = Driver(static_cast<std::uint8_t>(g->interface));
    int error = ENODATA;
    if (!driver.empty()) {
        std::snprintf(g->driver, sizeof(g->driver), "%s", driver.c_str());
        error = 0;
    }
    Unref(d);
    return m_gone ? ENODEV : error;
}

int EmulatedNode::DriverIoctl(UMockdevIoctlData* arg, int& result)
{
    DataPtr d = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ioctl), nullptr);
    const auto* c = reinterpret_cast<const usbdevfs_ioctl*>(d->data);
    const auto interface = static_cast<std::uint8_t>(c->ifno);
    const int code = c->ioctl_code;
    Unref(d);
    if (m_gone)
        return ENODEV;
    std::lock_guard lock(m_mutex);
    std::string& driver = m_drivers[interface];
    if (code == USBDEVFS_DISCONNECT) {
        m_requests.push_back(StrFormat("DISCONNECT %u", interface));
        if (driver.empty())
            return ENODATA;
        driver.clear();
        return 0;
    }
    if (code == USBDEVFS_CONNECT) {
        // The kernel probes the interface: its own driver binds unless one holds it already.
        m_requests.push_back(StrFormat("CONNECT %u", interface));
        if (!driver.empty())
            return EBUSY;
        driver = m_native[interface];
        result = driver.empty() ? 0 : 1;
        return 0;
    }
    return ENOTTY;
}

} // namespace varnel::test

namespace varnel::test {

struct EmulatedUsbBus::Slot {
    std::shared_ptr<UsbDevice> device;
    std::shared_ptr<SimDevice> sim; // the same device when it is a simulated one, else null
    std::shared_ptr<EmulatedNode> node;
    HandlerRef handler; // serves 'node'
    // An unplugged node stays until the device comes back: libusb answers the departure by
    // closing its handle, which it can only do while the node still answers (ENODEV). Its
    // handler then keeps it for as long as a client still has it open.
    std::shared_ptr<EmulatedNode> unplugged;
    unsigned address = 0;
    std::map<std::uint8_t, std::string> drivers; // what the kernel binds at each enumeration

    std::string SysPath(std::size_t slot) const { return StrFormat("/sys/devices/usb1/1-%zu", slot + 1); }
    std::string DevNode() const { return StrFormat("/dev/bus/usb/001/%03u", address); }
};

std::string EmulatedUsbBus::Unavailable()
{
    const char* preload = std::getenv("LD_PRELOAD");
    if (!preload || !std::strstr(preload, "libumockdev-preload"))
        return "umockdev's preload library is not active: run this program under umockdev-wrapper";
    return {};
}

EmulatedUsbBus::EmulatedUsbBus() : m_testbed(umockdev_testbed_new()) {}

EmulatedUsbBus::~EmulatedUsbBus()
{
    std::vector<std::shared_ptr<EmulatedNode>> nodes;
    for (auto& slot : m_slots) {
        nodes.push_back(slot->node ? slot->node : slot->unplugged);
        nodes.back()->Gone();
        umockdev_testbed_detach_ioctl(m_testbed, slot->DevNode().c_str(), nullptr);
    }
    m_slots.clear();
    // The testbed's thread answers every request a program still makes on a node; without
    // it, such a request would wait for ever. So the testbed goes only once every program
    // has closed its nodes (libusb closes an unplugged one as it hears of the departure).
    const auto closed = [&] {
        return std::all_of(nodes.begin(), nodes.end(), [](const auto& node) { return node->Closed(); });
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!closed() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!closed()) {
        ADD_FAILURE() << "a program still has a device node of the emulated bus open as the bus goes: "
                         "release the backend before the bus; the bus is left running";
        return;
    }
    g_object_unref(m_testbed);
}

std::size_t EmulatedUsbBus::Plug(std::shared_ptr<SimDevice> device)
{
    return PlugSlot(device, device);
}

std::size_t EmulatedUsbBus::Plug(std::shared_ptr<UsbDevice> device)
{
    return PlugSlot(std::move(device), nullptr);
}

std::size_t EmulatedUsbBus::PlugSlot(std::shared_ptr<UsbDevice> device, std::shared_ptr<SimDevice> sim)
{
    auto slot = std::make_unique<Slot>();
    slot->device = std::move(device);
    slot->sim = std::move(sim);
    slot->address = static_cast<unsigned>(m_slots.size()) * 16 + 2;
    m_slots.push_back(std::move(slot));
    AddNode(m_slots.size() - 1);
    return m_slots.size() - 1;
}

void EmulatedUsbBus::Unplug(std::size_t index)
{
    Slot& slot = *m_slots[index];
    if (slot.sim)
        slot.sim->Unplug();
    slot.node->Gone();
    slot.unplugged = std::move(slot.node);
    umockdev_testbed_uevent(m_testbed, slot.SysPath(index).c_str(), "remove");
}

void EmulatedUsbBus::Replug(std::size_t index)
{
    Slot& slot = *m_slots[index];
    if (slot.sim)
        slot.sim->Replug();
    // The old node goes now that libusb has let go of it; the device enumerates afresh.
    umockdev_testbed_remove_device(m_testbed, slot.SysPath(index).c_str());
    umockdev_testbed_detach_ioctl(m_testbed, slot.DevNode().c_str(), nullptr);
    slot.handler.reset();
    slot.unplugged.reset();
    ++slot.address;
    AddNode(index);
}

void EmulatedUsbBus::AddNode(std::size_t index)
{
    Slot& slot = *m_slots[index];
    // The gate is looked up for each URB: the driver's watch of the device may change.
    std::function<int()> gate;
    if (auto sim = slot.sim)
        gate = [sim] { return sim->Watch().gate(); };
    slot.node = std::make_shared<EmulatedNode>(slot.device, std::move(gate));
    for (const auto& [interfaceNumber, driver] : slot.drivers)
        slot.node->SetDriver(interfaceNumber, driver);
    slot.handler = EmulatedNode::MakeHandler(slot.node);
    // The handler first, so libusb can open the node as soon as it hears of the device.
    umockdev_testbed_attach_ioctl(m_testbed, slot.DevNode().c_str(), slot.handler.get(), nullptr);
    std::string hex;
    const auto device = slot.device->DeviceDescriptor();
    const auto config = slot.device->ConfigDescriptor();
    for (const auto* bytes : {&device, &config})
        for (const std::uint8_t b : *bytes)
            hex += StrFormat("%02x", b);
    const std::string devnum = StrFormat("%03u", slot.address);
    const std::string description =
        StrFormat("P: %s\nN: bus/usb/001/%s\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n"
                  "E: DEVNAME=/dev/bus/usb/001/%s\nE: BUSNUM=001\nE: DEVNUM=%s\n"
                  "A: busnum=1\\n\nA: devnum=%u\\n\nA: speed=480\\n\nA: bConfigurationValue=1\\n\n"
                  "A: idVendor=%02x%02x\\n\nA: idProduct=%02x%02x\\n\nH: descriptors=%s\n",
                  slot.SysPath(index).substr(4).c_str(), devnum.c_str(), devnum.c_str(), devnum.c_str(), slot.address,
                  device[9], device[8], device[11], device[10], hex.c_str());
    umockdev_testbed_add_from_string(m_testbed, description.c_str(), nullptr);
}

std::string EmulatedUsbBus::SysDir(std::size_t slot) const
{
    // The testbed hands out a copy of the folder's name that the caller frees.
    const std::unique_ptr<gchar, decltype(&g_free)> sys(umockdev_testbed_get_sys_dir(m_testbed), g_free);
    return std::string(sys.get()) + m_slots[slot]->SysPath(slot).substr(4);
}

void EmulatedUsbBus::SetKernelDriver(std::size_t slot, std::uint8_t interfaceNumber, std::string driver)
{
    // The interface's folder names its driver, as sysfs does.
    const std::filesystem::path interfaceDir =
        SysDir(slot) + StrFormat("/1-%zu:1.%u", slot + 1, static_cast<unsigned>(interfaceNumber));
    std::error_code ignored;
    std::filesystem::create_directories(interfaceDir, ignored);
    std::filesystem::remove(interfaceDir / "driver", ignored);
    if (!driver.empty())
        std::filesystem::create_directory_symlink("../../../../bus/usb/drivers/" + driver, interfaceDir / "driver",
                                                  ignored);
    m_slots[slot]->drivers[interfaceNumber] = driver;
    if (m_slots[slot]->node)
        m_slots[slot]->node->SetDriver(interfaceNumber, std::move(driver));
}

std::string EmulatedUsbBus::KernelDriver(std::size_t slot, std::uint8_t interfaceNumber) const
{
    if (m_slots[slot]->node)
        return m_slots[slot]->node->Driver(interfaceNumber);
    const auto it = m_slots[slot]->drivers.find(interfaceNumber);
    return it == m_slots[slot]->drivers.end() ? std::string() : it->second;
}

void EmulatedUsbBus::AddDisk(std::size_t slot, const std::string& name, const std::vector<std::string>& devNumbers)
{
    std::filesystem::path dir =
        SysDir(slot) + StrFormat("/1-%zu:1.0/host6/target6:0:0/6:0:0:0/block/", slot + 1) + name;
    for (std::size_t i = 0; i < devNumbers.size(); ++i) {
        const std::filesystem::path folder = i == 0 ? dir : dir / StrFormat("%s%zu", name.c_str(), i);
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "dev") << devNumbers[i] << '\n';
    }
}

std::vector<std::string> EmulatedUsbBus::Requests(std::size_t slot) const
{
    const auto& node = m_slots[slot]->node ? m_slots[slot]->node : m_slots[slot]->unplugged;
    return node->Requests();
}

} // namespace varnel::test
