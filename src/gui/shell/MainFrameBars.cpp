// The main toolbar, the status bar and the floating "USB Device Selection" bar.
#include "gui/shell/MainFrame.h"

#include "gui/panel/FaceIcons.h"
#include "gui/shell/CommandActions.h"
#include "gui/shell/GuiIds.h"

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace varnel {
namespace {

constexpr QPoint kUsbDevsBarPosition{50, 300};
constexpr QSize kDevicePictureSize{214, 340};

QLabel* Indicator(const char* text)
{
    auto* label = new QLabel(QString::fromLatin1(text));
    label->setAlignment(Qt::AlignCenter);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(label->text()) + 12);
    // Lock key states cannot be read portably, so the panes only name their keys.
    label->setEnabled(false);
    return label;
}

} // namespace

void CMainFrame::CreateToolBar()
{
    m_wndToolBar = addToolBar(tr("Toolbar"));
    m_wndToolBar->setObjectName(QString::number(Cmd::ViewToolbar));
    m_wndToolBar->setAccessibleName(m_wndToolBar->windowTitle());
    m_wndToolBar->setIconSize(kMainButtonSize);
    m_wndToolBar->setAllowedAreas(Qt::AllToolBarAreas);
    const unsigned buttons[] = {Cmd::FileSave,  0, Cmd::EditCut,   Cmd::EditCopy,
                                Cmd::EditPaste, 0, Cmd::FilePrint, Cmd::AppAbout};
    for (unsigned id : buttons) {
        if (id == 0) {
            m_wndToolBar->addSeparator();
            continue;
        }
        QAction* action = m_actions->Action(id);
        action->setIcon(MainToolbarIcon(id));
        m_wndToolBar->addAction(action);
    }
}

void CMainFrame::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QString::number(Cmd::ViewStatusBar));
    bar->setAccessibleName(tr("Status Bar"));
    // A normal widget: status prompts cover it while they are shown, and it is back when idle.
    m_idlePrompt = new QLabel(QString::fromLatin1(kIdlePrompt));
    bar->addWidget(m_idlePrompt, 1);
    for (const char* key : {"CAP", "NUM", "SCRL"}) {
        QLabel* indicator = Indicator(key);
        indicator->setObjectName(QString::fromLatin1(key));
        bar->addPermanentWidget(indicator);
    }
}

void CMainFrame::CreateUsbDevsBar()
{
    m_wndDlgBarUsbDevs = new QDockWidget(tr("USB Device Selection"), this);
    m_wndDlgBarUsbDevs->setObjectName(QString::number(Cmd::ViewUsbDevs));
    // It floats and never docks.
    m_wndDlgBarUsbDevs->setAllowedAreas(Qt::NoDockWidgetArea);
    m_wndDlgBarUsbDevs->setFeatures(QDockWidget::DockWidgetFloatable | QDockWidget::DockWidgetMovable |
                                    QDockWidget::DockWidgetClosable);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(10, 10, 10, 10);
    auto* picture = new QLabel;
    picture->setObjectName(QStringLiteral("devicePicture"));
    picture->setPixmap(QPixmap(QStringLiteral(":/varnel/devtree.png")));
    picture->setFixedSize(kDevicePictureSize);
    layout->addWidget(picture);
    m_wndDlgBarUsbDevs->setWidget(body);
    addDockWidget(Qt::LeftDockWidgetArea, m_wndDlgBarUsbDevs);
    // Floated while hidden: a bar floated in view would put the main window on the screen
    // before start-up shows it, and a minimised start ("-c") would come up normal.
    m_wndDlgBarUsbDevs->hide();
    m_wndDlgBarUsbDevs->setFloating(true);
    // Once floating it loses the float feature: neither its title's double-click nor a float
    // button can put it back into the frame.
    m_wndDlgBarUsbDevs->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetClosable);
    m_wndDlgBarUsbDevs->move(kUsbDevsBarPosition);
    m_wndDlgBarUsbDevs->setAccessibleName(m_wndDlgBarUsbDevs->windowTitle());
    // Dragged onto an edge of the frame Qt would dock it all the same: it floats again at once.
    connect(m_wndDlgBarUsbDevs, &QDockWidget::topLevelChanged, this, [this](bool floating) {
        if (!floating)
            QTimer::singleShot(0, m_wndDlgBarUsbDevs, [this] { m_wndDlgBarUsbDevs->setFloating(true); });
    });
    m_wndDlgBarUsbDevs->hide();
}

} // namespace varnel
