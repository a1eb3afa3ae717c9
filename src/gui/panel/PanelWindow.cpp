#include "gui/panel/PanelWindow.h"

#include "gui/panel/BarWidgets.h"
#include "gui/panel/FaceCache.h"
#include "gui/panel/FaceIcons.h"
#include "gui/panel/ToolbarRows.h"
#include "gui/text/RichOutputView.h"
#include "panel/CommandIds.h"
#include "panel/CommandStrings.h"
#include "panel/TolmFrm.h"
#include "panel/view/TolmDoc.h"
#include "panel/view/TolmView.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolBar>

namespace varnel {
namespace {

// A bar's name in the accessibility tree: its caption, or for the bars that carry none the name
// the View menu gives them.
QString BarAccessibleName(unsigned windowId, const QString& caption)
{
    if (!caption.isEmpty())
        return caption;
    switch (windowId) {
    case Id::BarOps: return QStringLiteral("Operations");
    case Id::BarReset: return QStringLiteral("Reset Pipe");
    case Id::BarConfig: return QStringLiteral("Set Config");
    case Id::BarVendor: return QStringLiteral("Vendor Request");
    case Id::BarIso: return QStringLiteral("Iso Transfer");
    case Id::BarBulk: return QStringLiteral("Bulk Transfer");
    default: return QString();
    }
}

// A label waiting for the field after it goes on its bar alone when none follows.
void AddPendingLabel(QToolBar& toolbar, QWidget*& label)
{
    if (label)
        toolbar.addWidget(label);
    label = nullptr;
}

// A field and the label before it stay together: in a bar too narrow for both they go behind
// the overflow mark as one, so a label never stands on one row and its field on the next.
void AddLabelledField(QToolBar& toolbar, QWidget*& label, QWidget& field)
{
    if (!label) {
        toolbar.addWidget(&field);
        return;
    }
    auto* pair = new QWidget(&toolbar);
    pair->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred); // as wide as the two, no wider
    auto* row = new QHBoxLayout(pair);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(toolbar.layout() ? toolbar.layout()->spacing() : 0);
    row->addWidget(label);
    row->addWidget(&field);
    toolbar.addWidget(pair);
    label = nullptr;
}

} // namespace

PanelWindow::PanelWindow(CTolmDoc& doc, RichOutputView& output, const PanelServices& services, QWidget* parent)
    : QMainWindow(parent), m_doc(&doc), m_edit(new QTextEdit(this))
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The bars are shown and hidden through the View menu only, so the model stays their owner.
    setContextMenuPolicy(Qt::PreventContextMenu);
    setDockNestingEnabled(false);

    // Font and wrapping first: each change lays out the edit's document again.
    m_edit->setFont(output.OutputFont());
    m_edit->setLineWrapMode(QTextEdit::NoWrap);
    m_edit->setDocument(&output.Document());
    m_edit->setAcceptRichText(true);
    // Tab moves on to the bars, as everywhere else: the output is no place to type tabs into.
    m_edit->setTabChangesFocus(true);
    setCentralWidget(m_edit);
    output.onAppended = [edit = m_edit] {
        QTextCursor end = edit->textCursor();
        end.movePosition(QTextCursor::End);
        edit->setTextCursor(end);
        edit->ensureCursorVisible();
    };
    m_editor = std::make_unique<OutputEditor>(*m_edit, *services.ui);
    m_editor->contentFor = [this](const QString& path) -> std::optional<QByteArray> {
        auto* text = m_doc ? dynamic_cast<RichOutputView*>(&m_doc->Output()) : nullptr;
        return text ? text->FileContent(path) : std::nullopt;
    };

    resize(900, 600);
}

PanelWindow::~PanelWindow()
{
    Detach();
}

void PanelWindow::Detach()
{
    if (!m_doc)
        return;
    for (auto& [bar, token] : m_barTokens)
        bar->VisibilityChanged().Disconnect(token);
    m_barTokens.clear();
    for (ControlBinding* binding : findChildren<ControlBinding*>())
        binding->Detach();
    if (auto* output = dynamic_cast<RichOutputView*>(&m_doc->Output()))
        output->onAppended = nullptr;
    // The document's text goes with the document; the edit keeps an empty one of its own.
    m_edit->setDocument(new QTextDocument(m_edit));
    m_doc = nullptr;
}

void PanelWindow::EnsureBars()
{
    if (m_barsBuilt || !m_doc)
        return;
    m_barsBuilt = true;
    const bool cursorShown = m_edit->viewport()->rect().contains(m_edit->cursorRect());
    BuildBars();
    UpdateCommandUi();
    if (!isVisible())
        return; // the bars appear with the window
    // On a window already in view, show the bars and lay them out now rather than in a later
    // turn of the loop, and keep the text cursor (after output, the last line) in view if it was.
    std::vector<QWidget*> bars{m_pendingDock};
    for (const auto& [id, toolbar] : m_toolbars)
        bars.push_back(toolbar);
    for (QWidget* bar : bars)
        if (bar && !bar->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
            bar->show(); // hidden bars were hidden on purpose
            if (bar->layout())
                bar->layout()->activate(); // its size, which the window's layout needs
        }
    if (layout())
        layout()->activate();
    if (cursorShown)
        m_edit->ensureCursorVisible();
}

void PanelWindow::BuildBars()
{
    CTolmFrame& frame = m_doc->Frame();
    // The bars in their order; each goes into the first row that still has room for it in the
    // window's width, so that no control starts out behind a bar's overflow mark.
    CommandBar* const order[] = {&frame.m_wndTBarOps, &frame.m_wndTBarRes, &frame.m_wndTBarUna, &frame.m_wndTBarCfg,
                                 &frame.m_wndTBarVen, &frame.m_wndTBarIso, &frame.m_wndTBarBlk};
    std::vector<QToolBar*> toolbars;
    for (CommandBar* bar : order)
        if (bar->IsCreated())
            toolbars.push_back(BuildToolbar(*bar));
    bool firstRow = true;
    for (const std::vector<QToolBar*>& row : BarRows(toolbars, width())) {
        if (!firstRow)
            addToolBarBreak(Qt::TopToolBarArea);
        firstRow = false;
        for (QToolBar* toolbar : row)
            addToolBar(Qt::TopToolBarArea, toolbar);
    }
    if (frame.m_wndDlgMain.IsCreated())
        BuildPendingDock(frame.m_wndDlgMain);
}

QToolBar* PanelWindow::BuildToolbar(CommandBar& bar)
{
    CTolmFrame& frame = m_doc->Frame();
    auto* toolbar = new QToolBar(QString::fromStdString(bar.Caption()), this);
    toolbar->setObjectName(QString::number(bar.WindowId()));
    toolbar->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
    toolbar->setFloatable(true);
    toolbar->setMovable(true);
    QSize faces;
    for (const BarSlot& slot : bar.Slots())
        if (slot.kind == SlotKind::Button)
            faces = faces.expandedTo(TextFaceSize(QString::fromStdString(slot.control->Text())));
    toolbar->setIconSize(faces);
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolbar->setAccessibleName(BarAccessibleName(bar.WindowId(), toolbar->windowTitle()));
    CloseOverflowOnEscape(*toolbar);
    // A field is named after the label before it on its bar (or, without one, its tool tip).
    QString label;
    QWidget* pendingLabel = nullptr;
    for (const BarSlot& slot : bar.Slots()) {
        switch (slot.kind) {
        case SlotKind::Button: {
            AddPendingLabel(*toolbar, pendingLabel);
            const unsigned id = slot.id;
            auto* action = toolbar->addAction(SharedTextFace(QString::fromStdString(slot.control->Text())),
                                              QString::fromStdString(slot.control->Text()));
            if (auto strings = FindCommandString(id)) {
                action->setToolTip(
                    QString::fromUtf8(strings->toolTip.data(), static_cast<int>(strings->toolTip.size())));
                action->setStatusTip(
                    QString::fromUtf8(strings->prompt.data(), static_cast<int>(strings->prompt.size())));
            }
            action->setObjectName(QString::number(id));
            // Reachable by Tab like the fields between them (a toolbar's buttons take no focus).
            if (QWidget* button = toolbar->widgetForAction(action))
                button->setFocusPolicy(Qt::TabFocus);
            // Each window's buttons talk to that window's view, whichever window is active.
            connect(action, &QAction::triggered, this, [this, id] {
                if (m_doc)
                    m_doc->View().OnCommand(id);
            });
            m_buttons.emplace(id, action);
            break;
        }
        case SlotKind::Control:
            if (slot.control)
                if (QWidget* widget = MakeControlWidget(frame, *slot.control, toolbar)) {
                    if (slot.control->Kind() == ControlKind::Label) {
                        AddPendingLabel(*toolbar, pendingLabel);
                        pendingLabel = widget;
                        label = QString::fromStdString(slot.control->Text()).trimmed();
                        if (label.endsWith(QLatin1Char(':')))
                            label.chop(1);
                    } else {
                        widget->setAccessibleName(label.isEmpty() ? widget->toolTip() : label);
                        label.clear();
                        AddLabelledField(*toolbar, pendingLabel, *widget);
                    }
                }
            break;
        case SlotKind::Separator:
            AddPendingLabel(*toolbar, pendingLabel);
            toolbar->addSeparator();
            break;
        }
    }
    AddPendingLabel(*toolbar, pendingLabel);
    m_toolbars.emplace(bar.WindowId(), toolbar);
    FollowVisibility(bar, *toolbar);
    return toolbar;
}

void PanelWindow::BuildPendingDock(CommandBar& bar)
{
    CTolmFrame& frame = m_doc->Frame();
    m_pendingDock = new QDockWidget(tr("PendingOps"), this);
    m_pendingDock->setObjectName(QString::number(bar.WindowId()));
    m_pendingDock->setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    m_pendingDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    m_pendingDock->setAccessibleName(m_pendingDock->windowTitle());
    QWidget* list = MakeControlWidget(frame, frame.m_wndPendingList, m_pendingDock);
    list->setAccessibleName(tr("Pending operations"));
    // 482 x 20 dialog units.
    list->setMinimumSize(723, 34);
    m_pendingDock->setWidget(list);
    addDockWidget(Qt::TopDockWidgetArea, m_pendingDock);
    FollowVisibility(bar, *m_pendingDock);
}

void PanelWindow::FollowVisibility(CommandBar& bar, QWidget& widget)
{
    // A bar that is shown appears with its window. Showing it now, before the window is,
    // would lay it out once more for nothing.
    if (!bar.Visible())
        widget.hide();
    QWidget* target = &widget;
    const auto token =
        bar.VisibilityChanged().Connect([target](const CommandBar& changed) { target->setVisible(changed.Visible()); });
    m_barTokens.emplace_back(&bar, token);
}

QToolBar* PanelWindow::ToolBarOf(unsigned windowId)
{
    EnsureBars();
    const auto it = m_toolbars.find(windowId);
    return it == m_toolbars.end() ? nullptr : it->second;
}

QDockWidget* PanelWindow::PendingDock()
{
    EnsureBars();
    return m_pendingDock;
}

QAction* PanelWindow::ButtonAction(unsigned id)
{
    EnsureBars();
    const auto it = m_buttons.find(id);
    return it == m_buttons.end() ? nullptr : it->second;
}

void PanelWindow::UpdateCommandUi()
{
    if (!m_doc)
        return;
    for (const auto& [id, action] : m_buttons)
        action->setEnabled(!m_deviceGone && m_doc->View().CommandAvailability(id).value_or(true));
    // The loopback test's button stays pressed while the test runs.
    if (const auto loop = m_buttons.find(Id::BulkLoop); loop != m_buttons.end()) {
        loop->second->setCheckable(true);
        loop->second->setChecked(m_doc->View().m_bLooping != 0);
    }
}

bool PanelWindow::OnCommand(unsigned id)
{
    if (!m_doc)
        return false;
    if (m_editor->OnCommand(id))
        return true;
    switch (id) {
    case Id::ViewUsbDev:
    case Id::ViewCorvidDownload:
    case Id::ViewFileTransfer: return true; // View entries that name no bar of this window do nothing
    default: break;
    }
    if (m_doc->Frame().OnViewToggle(id))
        return true;
    return m_doc->View().OnCommand(id);
}

std::optional<bool> PanelWindow::CommandAvailability(unsigned id) const
{
    if (!m_doc)
        return std::nullopt;
    if (auto edit = m_editor->Availability(id))
        return edit;
    return m_doc->View().CommandAvailability(id);
}

std::optional<bool> PanelWindow::ViewChecked(unsigned id) const
{
    if (!m_doc)
        return std::nullopt;
    switch (id) {
    case Id::BarPending:
    case Id::BarVendor:
    case Id::BarIso:
    case Id::BarBulk:
    case Id::BarReset:
    case Id::BarConfig:
    case Id::BarUnary:
    case Id::ViewUsbDev:
    case Id::ViewCorvidDownload:
    case Id::ViewFileTransfer: return m_doc->Frame().IsViewChecked(id);
    default: return std::nullopt;
    }
}

void PanelWindow::ShowDeviceGone(bool gone)
{
    if (!m_doc)
        return;
    const bool changed = gone != m_deviceGone;
    m_deviceGone = gone;
    MarkDeviceField();
    if (changed)
        UpdateCommandUi();
}

void PanelWindow::MarkDeviceField()
{
    auto* field = findChild<QComboBox*>(QString::number(Id::ComboDev));
    if (!field || field->currentIndex() < 0)
        return;
    // The model names the device; the mark is the window's own, put back whenever the model
    // has shown its entries afresh.
    const QString name = QString::fromStdString(m_doc->View().GetCurrentDeviceName());
    const QString marked = name + tr(" (unplugged)");
    if (m_deviceGone && field->currentText() != marked)
        field->setItemText(field->currentIndex(), marked);
    else if (!m_deviceGone && field->currentText() == marked)
        field->setItemText(field->currentIndex(), name);
}

void PanelWindow::ShowNote(const QString& text)
{
    if (!m_note) {
        if (text.isEmpty())
            return;
        m_note = new QLabel(this);
        m_note->setAccessibleName(QStringLiteral("Board state"));
        statusBar()->addWidget(m_note, 1);
    }
    m_note->setText(text);
    statusBar()->setVisible(!text.isEmpty());
}

QString PanelWindow::Note() const
{
    return m_note ? m_note->text() : QString();
}

} // namespace varnel
