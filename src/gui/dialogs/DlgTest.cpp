/*
 * Wraps the cable test model in a dialog that shows its strings and passes keys on to it. The
 * constructor hooks onShow and onClose before it starts the model, so control runs both ways:
 * Enter goes to OnOK and Cancel or Escape to OnCancel, while the model calls back to redraw the
 * fields or to close the box. Closing therefore happens in the onClose hook and not in reject.
 */
#include "gui/dialogs/DlgTest.h"

#include <QGridLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace varnel {
namespace {

QLineEdit* MakeField(QWidget* parent, unsigned id)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::number(id));
    field->setReadOnly(true);
    // Without focus the fields take no keys, so Enter and Escape reach the dialog.
    field->setFocusPolicy(Qt::NoFocus);
    field->setMinimumWidth(110);
    return field;
}

constexpr const char* kTitle = "Vexa-Link Cable Test Utility";

} // namespace

CDlgTest::CDlgTest(CTolmApp& app, QWidget* parent) : QDialog(parent), m_test(app)
{
    setWindowTitle(QString::fromLatin1(kTitle));
    // Shown at start-up before the main window, so it carries the program's icon itself.
    setWindowIcon(QIcon(QStringLiteral(":/varnel/varnel.png")));
    // In the order of the ids 1013 to 1016, which Field and ShowStrings rely on: id 1015 gives
    // index 2, the result of port 1.
    m_fields = {MakeField(this, kStatus1), MakeField(this, kStatus2), MakeField(this, kResult1),
                MakeField(this, kResult2)};
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("2"));
    // Enter belongs to the scan's pause, never to the button.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &CDlgTest::reject);

    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Status:"), this), 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("Reading ..."), this), 0, 2);
    layout->addWidget(new QLabel(QStringLiteral("USB Port 1:"), this), 1, 0);
    layout->addWidget(m_fields[0], 1, 1);
    layout->addWidget(m_fields[2], 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("USB Port 2:"), this), 2, 0);
    layout->addWidget(m_fields[1], 2, 1);
    layout->addWidget(m_fields[3], 2, 2);
    layout->addWidget(new QLabel(QStringLiteral("Press \"Cancel\" to exit test."), this), 3, 0, 1, 2);
    layout->addWidget(m_cancel, 3, 2, Qt::AlignRight);
    setFixedSize(sizeHint());

    m_test.onShow = [this] { ShowStrings(); };
    // Uses done because reject is overridden to call the model's OnCancel and would lead back into
    // the test.
    m_test.onClose = [this] { done(QDialog::Rejected); };
    m_test.OnInitDialog();
}

QLineEdit* CDlgTest::Field(unsigned id) const
{
    return id >= kStatus1 && id <= kResult2 ? m_fields[id - kStatus1] : nullptr;
}

void CDlgTest::ShowStrings()
{
    const std::array<const std::string*, 4> texts = {&m_test.m_strStatus1, &m_test.m_strStatus2, &m_test.m_strResult1,
                                                     &m_test.m_strResult2};
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        m_fields[i]->setText(QString::fromStdString(*texts[i]));
    // The test's steps keep this thread busy: draw now, not when it is done.
    repaint();
}

void CDlgTest::reject()
{
    m_test.OnCancel();
}

void CDlgTest::keyPressEvent(QKeyEvent* event)
{
    // Enter is consumed here, so QDialog does not look for a default button to click; other keys,
    // Escape included, go on to the base class.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_test.OnOK();
        // A paused scan says so, where the user looks for it.
        setWindowTitle(m_test.m_bScanning ? QString::fromLatin1(kTitle)
                                          : QString::fromLatin1(kTitle) + tr(" - Paused"));
        return;
    }
    QDialog::keyPressEvent(event);
}

void RunCableTestDialog(CTolmApp& app)
{
    CDlgTest dialog(app);
    dialog.exec();
}

} // namespace varnel
