// The tree of the devices attached now, built from their descriptors, and what changed
// between two looks at the driver.
#include "app/AttachedDevices.h"

#include "app/BackendChoice.h"

#include "app/TreeItem.h"
#include "platform/DriverApi.h"
#include "platform/StrFormat.h"
#include "usb/UsbBackend.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace varnel {
namespace {

// The order matters beyond the pictures: AddSummary takes a picture below kDevice to mean a
// computer, bus or port, so a new container level must go before kDevice.
enum Level { kRoot, kBus, kHub, kPort, kDevice, kInterface, kEndpoint, kPipe };
// Keeps bits 10 to 0, the packet size itself; a high-speed endpoint can carry extra transactions
// per microframe in the bits above. 0x1400 & 0x07FF gives 0x0400, shown as 1024.
constexpr std::uint32_t kMaxPacketMask = 0x07FF;

AttachedNode Node(std::string label, int picture, std::string key, std::vector<std::string> text = {})
{
    AttachedNode node;
    node.label = std::move(label);
    node.picture = picture;
    node.key = std::move(key);
    node.text = std::move(text);
    return node;
}

// A descriptor without the ones inside it: the right pane of its node lists only its fields.
std::vector<std::string> OwnListing(const DecodedDescriptor& d)
{
    // The copy leaves the caller's descriptor whole, since SettingNode and ConfigurationNode still
    // walk its children after taking this listing.
    DecodedDescriptor own = d;
    own.children.clear();
    return ListDescriptors(own);
}

// The first field and detail that match by name win. A missing one gives an empty string, which
// EndpointLabel takes as a reason to leave that part out of the label.
std::string FieldDetail(const DecodedDescriptor& d, const std::string& field, const std::string& detail)
{
    for (const DescriptorField& f : d.fields)
        if (f.name == field)
            for (const auto& [name, text] : f.details)
                if (name == detail)
                    return text;
    return {};
}

std::string FieldMeaning(const DecodedDescriptor& d, const std::string& field)
{
    for (const DescriptorField& f : d.fields)
        if (f.name == field)
            return f.meaning;
    return {};
}

// "EP 2 IN  Bulk  64"
std::string EndpointLabel(const DecodedDescriptor& endpoint)
{
    std::string label = FieldMeaning(endpoint, "bEndpointAddress");
    if (const std::string type = FieldDetail(endpoint, "bmAttributes", "Transfer Type"); !type.empty())
        label += "  " + type;
    if (const auto size = endpoint.Value("wMaxPacketSize"))
        label += "  " + std::to_string(*size & kMaxPacketMask);
    return label;
}

// A note where decoding stopped, or a descriptor of a kind not decoded: a leaf with its line.
AttachedNode OtherNode(const DecodedDescriptor& d, const std::string& parentKey, int level)
{
    AttachedNode node;
    node.text = ListDescriptors(d);
    node.label = node.text.empty() ? std::string() : node.text.front();
    // For an empty or all-blank line find_first_not_of returns npos, and erasing npos characters
    // from 0 just clears the label, so neither case throws.
    node.label.erase(0, node.label.find_first_not_of(' '));
    node.picture = level;
    // The offset tells apart siblings that have no number of their own to be keyed by: one at
    // offset 34 gets "/@34".
    node.key = parentKey + StrFormat("/@%zu", d.offset);
    return node;
}

// Pipe numbers are not in the descriptors: they are counted here from 0, in the order the
// endpoints appear in this setting. Other child descriptors become leaves and take no number, so a
// class descriptor between two endpoints leaves them pipes 0 and 1.
AttachedNode SettingNode(const DecodedDescriptor& setting, const std::string& parentKey, unsigned interfaceNumber)
{
    const unsigned alternate = setting.Value("bAlternateSetting").value_or(0);
    AttachedNode node = Node(StrFormat("Alternate Setting %u", alternate), kInterface,
                             parentKey + StrFormat("/A%u", alternate), OwnListing(setting));
    unsigned pipe = 0;
    for (const DecodedDescriptor& child : setting.children) {
        if (child.kind != "Endpoint") {
            node.children.push_back(OtherNode(child, node.key, kEndpoint));
            continue;
        }
        const std::string label = EndpointLabel(child);
        // The key uses the whole address with its direction bit, so EP 1 IN (0x81, "/E129") and EP
        // 1 OUT (0x01, "/E1") stay distinct under one setting.
        AttachedNode endpoint =
            Node(label, kEndpoint, node.key + StrFormat("/E%u", child.Value("bEndpointAddress").value_or(0)),
                 OwnListing(child));
        std::vector<std::string> pipeText = {
            StrFormat("Pipe %u: %s, while interface %u has alternate setting %u selected", pipe, label.c_str(),
                      interfaceNumber, alternate),
            ""};
        // The pipe repeats the endpoint's own listing below its heading. This copy has to be made
        // before the endpoint is moved into the node.
        pipeText.insert(pipeText.end(), endpoint.text.begin(), endpoint.text.end());
        endpoint.children.push_back(Node(StrFormat("Pipe %u", pipe), kPipe, endpoint.key + "/P", std::move(pipeText)));
        node.children.push_back(std::move(endpoint));
        ++pipe;
    }
    return node;
}

AttachedNode ConfigurationNode(const DecodedDescriptor& config, const std::string& parentKey)
{
    const unsigned value = config.Value("bConfigurationValue").value_or(0);
    AttachedNode node =
        Node(StrFormat("Configuration %u", value), kDevice, parentKey + StrFormat("/C%u", value), OwnListing(config));
    // The alternate settings of one interface follow each other under its number.
    std::map<unsigned, std::size_t> interfaces;
    // Maps an interface number to an index in node.children. An index stays right when a later
    // push_back reallocates the vector, where a stored pointer or reference would dangle.
    for (const DecodedDescriptor& child : config.children) {
        if (child.kind != "Interface") {
            node.children.push_back(OtherNode(child, node.key, kInterface));
            continue;
        }
        const unsigned number = child.Value("bInterfaceNumber").value_or(0);
        auto found = interfaces.find(number);
        if (found == interfaces.end()) {
            found = interfaces.emplace(number, node.children.size()).first;
            node.children.push_back(
                Node(StrFormat("Interface %u", number), kInterface, node.key + StrFormat("/I%u", number)));
        }
        // Taken only after the push_back above, and used only until the next child is handled,
        // because growing node.children would invalidate it.
        AttachedNode& interface = node.children[found->second];
        const std::vector<std::string> listing = OwnListing(child);
        // The interface node has no descriptor of its own, so its pane collects the listings of
        // all its alternate settings, one after the other.
        interface.text.insert(interface.text.end(), listing.begin(), listing.end());
        interface.children.push_back(SettingNode(child, interface.key, number));
        // The size is 1 only just after the first setting was added, so that one starts open and
        // the later ones start closed.
        interface.children.back().expanded = interface.children.size() == 1;
    }
    return node;
}

AttachedNode DeviceNode(const AttachedDevice& device, const std::string& parentKey)
{
    const std::string name = DeviceName(device.present.number);
    // The key is built from the name and not the label: the label grows by ids and product once
    // the read finishes, and a key that changed with it would lose the user's selection and open
    // nodes.
    AttachedNode node = Node(DeviceLabel(device), kDevice, parentKey + "/" + name);
    node.device = device.present.number;
    const std::string place =
        device.place.port.empty() ? device.place.bus : device.place.bus + ", " + device.place.port;
    // Tested before the error, which is still 0 while the read is pending and would pass for
    // success.
    if (!device.read) {
        node.text = {name + " on the " + place + ": reading its descriptors..."};
        return node;
    }
    if (device.error) {
        node.text = {name + " on the " + place + ": its descriptors cannot be read: " + SystemErrorText(device.error)};
        return node;
    }
    // The same listing as the terminal program's "descriptors" command.
    const DecodedDescriptor decoded = device.descriptors.Decode();
    std::string heading = name + ":";
    if (const std::string ids = device.descriptors.Ids(); !ids.empty())
        heading += " ID " + ids;
    if (decoded.Value("iProduct"))
        heading += " " + device.descriptors.Product();
    node.text = {heading, "On the " + place};
    const std::vector<std::string> listing = ListDescriptors(decoded);
    node.text.insert(node.text.end(), listing.begin(), listing.end());
    for (const DecodedDescriptor& child : decoded.children) {
        if (child.kind == "Configuration")
            node.children.push_back(ConfigurationNode(child, node.key));
        else
            node.children.push_back(OtherNode(child, node.key, kDevice));
    }
    return node;
}

// One line per device below a node, for the right pane of the computer, a bus or a port.
void AddSummary(AttachedNode& node)
{
    // Works only if the children already have their text. A device adds its label and a container
    // passes its lines up with its own label in front, so "Vexa-0" on a port reads "Port 1.4:
    // Vexa-0" on the bus and "USB bus 1: Port 1.4: Vexa-0" on the computer.
    for (const AttachedNode& child : node.children) {
        if (child.device)
            node.text.push_back(child.label);
        else if (child.picture < kDevice)
            for (const std::string& line : child.text)
                node.text.push_back(child.label + ": " + line);
    }
}

} // namespace

DevicePlace PlaceOf(const Backend& backend, unsigned number)
{
    // The bus is asked anew on each call, so a device that has just left may not be listed. It
    // then gets bus number 0 and no port, which sorts it first and hangs its node directly under
    // "USB bus".
    if (backend.usb) {
        for (const UsbPresentDevice& d : backend.usb->Devices())
            if (d.number == number)
                return {d.info.bus, StrFormat("USB bus %u", d.info.bus),
                        "Port " + (d.info.portPath.empty() ? std::string("-") : d.info.portPath)};
        return {0, "USB bus", {}};
    }
    return {0, "Simulated bus", {}};
}

std::string DeviceLabel(const AttachedDevice& device)
{
    std::string label = DeviceName(device.present.number);
    if (const std::string ids = device.descriptors.Ids(); !ids.empty())
        label += "  " + ids;
    if (const std::string product = device.descriptors.Product(); !product.empty())
        label += "  " + product;
    return label;
}

AttachedNode BuildAttachedTree(const std::vector<AttachedDevice>& devices)
{
    AttachedNode root = Node(TreeKindOfLevel(kRoot).label, kRoot, "computer");
    std::vector<const AttachedDevice*> sorted;
    for (const AttachedDevice& device : devices)
        sorted.push_back(&device);
    // Sorting brings devices of one bus and port together, which the loop below relies on: it
    // compares only with the last node added. Ports compare as text, so "Port 10" comes before
    // "Port 2". Pointers are sorted, leaving the caller's vector in its own order.
    std::sort(sorted.begin(), sorted.end(), [](const AttachedDevice* a, const AttachedDevice* b) {
        return std::tie(a->place.busNumber, a->place.port, a->present.number) <
               std::tie(b->place.busNumber, b->place.port, b->present.number);
    });
    for (const AttachedDevice* device : sorted) {
        if (root.children.empty() || root.children.back().label != device->place.bus)
            root.children.push_back(Node(device->place.bus, kBus, root.key + "/" + device->place.bus));
        // Stays valid through this pass because root.children does not grow again until the next
        // device.
        AttachedNode* parent = &root.children.back();
        if (!device->place.port.empty()) {
            if (parent->children.empty() || parent->children.back().label != device->place.port)
                parent->children.push_back(Node(device->place.port, kPort, parent->key + "/" + device->place.port));
            parent = &parent->children.back();
        }
        parent->children.push_back(DeviceNode(*device, parent->key));
    }
    for (AttachedNode& bus : root.children) {
        // Summaries run from the bottom up: ports, then their bus, then the computer. A device
        // without a port sits directly under its bus and is skipped here, as its text is already
        // its own listing.
        for (AttachedNode& port : bus.children)
            if (!port.device)
                AddSummary(port);
        AddSummary(bus);
    }
    AddSummary(root);
    // Each device adds at least one line to the computer's summary, so empty text means the device
    // list was empty.
    if (root.text.empty())
        root.text = {"No Vexa device is attached."};
    return root;
}

PresenceChange DiffPresence(const std::vector<VexaDriver::Presence>& before,
                            const std::vector<VexaDriver::Presence>& now)
{
    // Both lists are searched from end to end, so neither has to be sorted, and the results keep
    // the order of the list they came from.
    PresenceChange change;
    for (const auto& old : before)
        if (std::find(now.begin(), now.end(), old) == now.end())
            change.departed.push_back(old.number);
    for (const auto& present : now)
        if (std::find(before.begin(), before.end(), present) == before.end())
            change.arrived.push_back(present);
    return change;
}

} // namespace varnel
