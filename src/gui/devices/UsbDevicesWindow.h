#pragma once

#include "app/AttachedDeviceWatch.h"
#include "gui/devices/DescriptorPane.h"

#include <QIcon>
#include <QSplitter>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace varnel {

class CMainFrame;
class CTolmApp;
struct AttachedNode;

// The devices attached now: a tree on the left (bus, port, device, configuration, interfaces
// with their alternate settings, endpoints and pipes) that follows arrivals and departures,
// and on the right the decoded descriptor of the selected node.
class UsbDevicesWindow : public QSplitter {
    Q_OBJECT
public:
    static constexpr int kPollMs = 250;
    static constexpr const char* kTitle = "USB Devices";

    explicit UsbDevicesWindow(Backend backend, QWidget* parent = nullptr);

    QTreeWidget& Tree() const { return *m_tree; }
    DescriptorPane& Details() const { return *m_details; }
    // The item of a device's node, or null while it is not attached.
    QTreeWidgetItem* DeviceItem(unsigned number) const;

    // Told the number of a device whose node is double-clicked.
    std::function<void(unsigned number)> openDevice;

    // "Check Device" (the tree's context menu, and Ctrl+K): the selected device (the device
    // of the selected node) checked against the USB rules, the report in the right pane.
    QAction& CheckAction() const { return *m_check; }

    // "Firmware Debugger" (the tree's context menu): the debugger of the selected device's
    // firmware. Grey, with the reason as its tip, where 'whyNoDebugger' gives one.
    QAction& DebugAction() const { return *m_debug; }
    std::function<void(unsigned number)> debugDevice;
    std::function<std::string(unsigned number)> whyNoDebugger;
    void CheckSelectedDevice();

    // Looks at the driver now (the timer does it every kPollMs) and shows what changed.
    void Refresh();

private:
    void Rebuild();
    QTreeWidgetItem* Insert(const AttachedNode& node, QTreeWidgetItem* parent);
    void ShowDetails(QTreeWidgetItem* item);

    // The device a node belongs to: its own number, or its nearest device ancestor's.
    static std::optional<unsigned> DeviceOf(const QTreeWidgetItem* item);

    const Backend m_backend;
    AttachedDeviceWatch m_watch;
    QTreeWidget* m_tree;
    DescriptorPane* m_details;
    QTimer* m_timer;
    QAction* m_check;
    QAction* m_debug;
    std::vector<QIcon> m_pictures;
    // Whether each node the tree has shown was open, by its key.
    std::map<std::string, bool> m_expanded;
};

// View > USB Devices: brings the window forward in the main window's area, or opens it. A
// double-click on a device there brings the device's control panel window forward, or opens
// one as Open All Devices would.
void ShowUsbDevices(CMainFrame& frame, CTolmApp& app);

} // namespace varnel
