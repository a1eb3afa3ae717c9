/*
 * Shows the attached USB devices as a tree that follows plugging and unplugging, with the selected
 * node's text beside it. A timer calls Refresh, which polls the watch and rebuilds the whole tree
 * when the poll returns true; node keys carry the selection and the open nodes over to the new
 * items. Each item holds its key and text as item data, and a device's own item also its number,
 * from which the actions find their device. Opening and debugging go through callbacks that
 * ShowUsbDevices sets.
 */
#include "gui/devices/UsbDevicesWindow.h"

#include "app/TolmApp.h"
#include "device/DeviceCheck.h"
#include "gui/devices/TreePictures.h"
#include "gui/shell/ChildFrame.h"
#include "gui/shell/MainFrame.h"
#include "platform/DriverApi.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

namespace varnel {
namespace {

constexpr int kKeyRole = Qt::UserRole;
constexpr int kDeviceRole = Qt::UserRole + 1;
constexpr int kTextRole = Qt::UserRole + 2;
constexpr QSize kWindowSize{860, 560};

// No item gives an empty key, which Rebuild takes as nothing selected.
std::string KeyOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, kKeyRole).toString().toStdString() : std::string();
}

void BringDevicePanelForward(CMainFrame& frame, CTolmApp& app, unsigned number)
{
    // The device list brought up to date first, as Open All Devices does.
    app.OnFileUpdateAllDevs();
    CTolmDoc* doc = app.OpenDeviceWindow(number);
    QMdiSubWindow* sub = doc ? frame.SubWindowOf(*doc) : nullptr;
    // Either the device gave no document or the document has no window in the frame; both end in
    // the same message.
    if (!sub) {
        frame.StatusBar().showMessage(
            QString::fromStdString(DeviceName(number) + " does not open: no control panel window for it."));
        return;
    }
    if (sub->isMinimized())
        sub->showNormal();
    frame.MdiArea().setActiveSubWindow(sub);
}

} // namespace

UsbDevicesWindow::UsbDevicesWindow(Backend backend, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent), m_backend(backend), m_watch(std::move(backend)), m_tree(new QTreeWidget(this)),
      m_details(new DescriptorPane(this)), m_timer(new QTimer(this)),
      m_check(new QAction(QStringLiteral("Check Device"), this)),
      m_debug(new QAction(QStringLiteral("Firmware Debugger"), this)), m_pictures(TreeImageList(TreePictureStrip()))
{
    ShowAsDeviceTree(*m_tree);
    // On a device's node or any node below it.
    m_check->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    // The action belongs to the tree, so the shortcut works only while the tree or a child of it
    // has the focus.
    m_check->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_check->setStatusTip(QStringLiteral("Check the device's descriptors and standard requests against USB 2.0"));
    m_check->setEnabled(false);
    connect(m_check, &QAction::triggered, this, &UsbDevicesWindow::CheckSelectedDevice);
    m_tree->addAction(m_check);
    m_debug->setEnabled(false);
    connect(m_debug, &QAction::triggered, this, [this] {
        if (const auto number = DeviceOf(m_tree->currentItem()); number && debugDevice)
            debugDevice(*number);
    });
    m_tree->addAction(m_debug);
    m_tree->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_tree->header()->setStretchLastSection(false);
    // A double-click opens a device's window; the buttons open and close the nodes.
    m_tree->setExpandsOnDoubleClick(false);
    setStretchFactor(0, 1);
    setStretchFactor(1, 1);
    setSizes({kWindowSize.width() / 2, kWindowSize.width() / 2});
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { ShowDetails(item); });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // Only the item's own number counts here, not DeviceOf: a double-click on an interface
        // below a device opens nothing, while the menu actions do work there.
        const QVariant number = item ? item->data(0, kDeviceRole) : QVariant();
        if (number.isValid() && openDevice)
            openDevice(number.toUInt());
    });
    // The labels are never cut short: the column grows with what is open, and scrolls.
    const auto fit = [this] { m_tree->resizeColumnToContents(0); };
    connect(m_tree, &QTreeWidget::itemExpanded, this, fit);
    connect(m_tree, &QTreeWidget::itemCollapsed, this, fit);
    connect(m_timer, &QTimer::timeout, this, &UsbDevicesWindow::Refresh);
    m_timer->start(kPollMs);
    // The result is not needed, since the first tree is built in any case instead of waiting for
    // the timer.
    m_watch.Poll();
    Rebuild();
}

void UsbDevicesWindow::Refresh()
{
    // Without a change the tree is left alone. That also keeps a check report on show, because
    // Rebuild ends by writing the selected node's text over it.
    if (m_watch.Poll())
        Rebuild();
}

void UsbDevicesWindow::Rebuild()
{
    // What was open, selected and scrolled to stays so for the nodes that are still there.
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        m_expanded[KeyOf(*it)] = (*it)->isExpanded();
    const std::string selected = KeyOf(m_tree->currentItem());
    const int scrolled = m_tree->verticalScrollBar()->value();
    // Clearing and refilling would otherwise report a new current item and expanded nodes along
    // the way. With the signals blocked, the column width and the details have to be updated by
    // hand at the end.
    const QSignalBlocker quiet(m_tree);
    m_tree->clear();
    Insert(BuildAttachedTree(m_watch.Devices()), m_tree->invisibleRootItem());
    QTreeWidgetItem* current = nullptr;
    // An empty key ends the loop at once; if two nodes had the same key, the later one would be
    // chosen.
    for (QTreeWidgetItemIterator it(m_tree); *it && !selected.empty(); ++it)
        if (KeyOf(*it) == selected)
            current = *it;
    m_tree->setCurrentItem(current ? current : m_tree->topLevelItem(0));
    m_tree->resizeColumnToContents(0);
    // This comes after setCurrentItem, which may itself scroll the tree. The scroll bar limits the
    // value to its range if the tree has become shorter.
    m_tree->verticalScrollBar()->setValue(scrolled);
    ShowDetails(m_tree->currentItem());
}

QTreeWidgetItem* UsbDevicesWindow::Insert(const AttachedNode& node, QTreeWidgetItem* parent)
{
    QTreeWidgetItem* item = AddTreeNode(parent, node.label, static_cast<std::size_t>(node.picture), m_pictures);
    item->setData(0, kKeyRole, QString::fromStdString(node.key));
    QStringList text;
    for (const std::string& line : node.text)
        text << QString::fromStdString(line);
    item->setData(0, kTextRole, text);
    // Set on the device's own item only; DeviceOf finds it from the items below.
    if (node.device)
        item->setData(0, kDeviceRole, *node.device);
    for (const AttachedNode& child : node.children)
        Insert(child, item);
    // What the user left open or closed wins over the node's default. Keys of vanished nodes stay
    // in the map, so a device that comes back under the same key opens as it was.
    const auto known = m_expanded.find(node.key);
    item->setExpanded(known != m_expanded.end() ? known->second : node.expanded);
    return item;
}

void UsbDevicesWindow::ShowDetails(QTreeWidgetItem* item)
{
    m_details->ShowLines(item ? item->data(0, kTextRole).toStringList() : QStringList());
    const auto number = DeviceOf(item);
    m_check->setEnabled(number.has_value());
    // An empty reason means the debugger may open; the action also needs its callback to be set.
    // If there is a reason, it becomes the tip, so the disabled action explains itself.
    const std::string why = !number         ? std::string("Select a device first.")
                            : whyNoDebugger ? whyNoDebugger(*number)
                                            : std::string();
    m_debug->setEnabled(why.empty() && debugDevice);
    const QString tip = why.empty() ? QStringLiteral("Halt, step and inspect the firmware of this simulated board")
                                    : QString::fromStdString(why);
    m_debug->setToolTip(tip);
    m_debug->setStatusTip(tip);
}

std::optional<unsigned> UsbDevicesWindow::DeviceOf(const QTreeWidgetItem* item)
{
    // Climbs from the item to the nearest one with a number, itself included: an endpoint below
    // device 2 gives 2, while a node above all devices gives none.
    for (; item; item = item->parent())
        if (const QVariant device = item->data(0, kDeviceRole); device.isValid())
            return device.toUInt();
    return std::nullopt;
}

void UsbDevicesWindow::CheckSelectedDevice()
{
    const auto number = DeviceOf(m_tree->currentItem());
    if (!number || !m_backend)
        return;
    const std::string name = DeviceName(*number);
    // A few dozen standard requests: quick on any device, so the window waits for them.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CheckReport report;
    // The call blocks until the check is done, and the wait cursor is taken back before the result
    // is looked at, so a failed check restores it too.
    const int error = CheckDevice(*m_backend.driver, name, report);
    QApplication::restoreOverrideCursor();
    QStringList lines;
    if (error) {
        lines << QString::fromStdString(name + ": the check could not start: " + SystemErrorText(error));
    } else {
        for (const std::string& line : CheckReportLines(name, report))
            lines << QString::fromStdString(line);
    }
    m_details->ShowLines(lines);
}

QTreeWidgetItem* UsbDevicesWindow::DeviceItem(unsigned number) const
{
    // Unlike DeviceOf this matches only the item that carries the number itself, not the items
    // below it.
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        const QVariant device = (*it)->data(0, kDeviceRole);
        if (device.isValid() && device.toUInt() == number)
            return *it;
    }
    return nullptr;
}

void ShowUsbDevices(CMainFrame& frame, CTolmApp& app)
{
    QMdiArea& area = frame.MdiArea();
    // One such window at most: an open one is restored if minimized and brought forward instead of
    // making a second.
    for (QMdiSubWindow* sub : area.subWindowList()) {
        if (qobject_cast<UsbDevicesWindow*>(sub->widget())) {
            if (sub->isMinimized())
                sub->showNormal();
            area.setActiveSubWindow(sub);
            return;
        }
    }
    auto* window = new UsbDevicesWindow(InstalledBackend());
    // These callbacks hold references, so the frame and the application must outlive the window.
    window->openDevice = [&frame, &app](unsigned number) { BringDevicePanelForward(frame, app, number); };
    window->debugDevice = [&frame](unsigned number) { frame.OpenDebugger(DeviceName(number)); };
    window->whyNoDebugger = [](unsigned number) { return CMainFrame::WhyNoDebugger(DeviceName(number)); };
    QMdiSubWindow* sub = area.addSubWindow(window);
    LeaveCloseKeysToMainWindow(*sub);
    // Closing deletes the window, so the search above no longer finds it and the next call makes a
    // new one with a fresh tree.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowTitle(QString::fromLatin1(UsbDevicesWindow::kTitle));
    sub->setWindowIcon(frame.windowIcon());
    // The size is cut to the area one dimension at a time: a room of 800 x 600 gives 800 x 560. An
    // area without a size yet gives the full 860 x 560, and the window then stays where the area
    // puts it.
    const QSize room = area.viewport()->size();
    sub->resize(room.isEmpty() ? kWindowSize : kWindowSize.boundedTo(room));
    sub->show();
    // Wholly inside the area, wherever the area would have put it.
    if (!room.isEmpty())
        sub->move(std::clamp(sub->x(), 0, room.width() - sub->width()),
                  std::clamp(sub->y(), 0, room.height() - sub->height()));
    area.setActiveSubWindow(sub);
}

} // namespace varnel
