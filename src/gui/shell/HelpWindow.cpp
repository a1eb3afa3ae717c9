/*
 * Hosts one local HTML page in a browser that fills the window; each change of source also renews
 * the window title.
 */
#include "gui/shell/HelpWindow.h"

#include <QFileInfo>
#include <QIcon>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace varnel {

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window), m_browser(new QTextBrowser(this))
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowIcon(QIcon(QStringLiteral(":/varnel/varnel.png")));
    m_browser->setOpenLinks(true);
    m_browser->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    resize(760, 600);
    // The page's own title names the window.
    connect(m_browser, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = m_browser->documentTitle();
        setWindowTitle(title.isEmpty() ? tr("Help") : title);
    });
}

bool HelpWindow::ShowPage(const QString& path)
{
    // Tested first because setSource returns nothing to tell a failed load by; on false the page
    // shown before and the window's visibility stay as they were.
    if (!QFileInfo(path).isReadable())
        return false;
    m_browser->setSource(QUrl::fromLocalFile(path));
    show();
    raise();
    activateWindow();
    return true;
}

} // namespace varnel
