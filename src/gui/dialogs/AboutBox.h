#pragma once

#include <QDialog>

namespace varnel {

// The About box: the program's icon, name, the maker's notice and revision, and OK.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

} // namespace varnel
