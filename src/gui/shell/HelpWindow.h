#pragma once

#include <QWidget>

class QTextBrowser;

namespace varnel {

// A guide in a window of the program's own, for a machine with no program for HTML files: the
// installed page in a text browser. Links between the guides' pages are followed here; others
// (the web, mail) go to the desktop.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // Shows the page at 'path' and brings the window forward; false when it cannot be read.
    bool ShowPage(const QString& path);
    QTextBrowser& Browser() const { return *m_browser; }

private:
    QTextBrowser* m_browser;
};

} // namespace varnel
