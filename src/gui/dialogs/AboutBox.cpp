/*
 * Lays out a fixed-size box with the icon, three lines of text and an OK button that closes it as
 * accepted; the widgets are children of the dialog and are deleted with it.
 */
#include "gui/dialogs/AboutBox.h"

#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

namespace varnel {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Tolm"));
    auto* icon = new QLabel(this);
    icon->setPixmap(QIcon(QStringLiteral(":/varnel/varnel.png")).pixmap(32, 32));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QGridLayout(this);
    layout->setHorizontalSpacing(16);
    layout->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
    layout->addWidget(new QLabel(QStringLiteral("Tolm USB Control Panel"), this), 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("Varnel for Vexa USB microcontrollers, Corvid Chips"), this), 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("Rev 1.6"), this), 2, 1);
    layout->addWidget(ok, 0, 2, Qt::AlignTop);
    // Comes last, because the size hint is computed from the widgets the layout holds.
    setFixedSize(sizeHint());
}

} // namespace varnel
