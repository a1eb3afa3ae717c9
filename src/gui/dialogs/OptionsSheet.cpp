/*
 * Edits the run-time options and the monitor path on two tabs, through working copies that reach
 * the application only on OK or Apply. OnOptionsProperties fills the General page's members and
 * ShowMembers puts them in the controls; ReadControls checks them and takes them back when the
 * user leaves the page or applies, and the onApply hook then copies them to the application and
 * the store. The Paths page works by itself: it loads its copy when first shown and writes it in
 * its own OnOK. Cancel drops what has not been applied, but does not undo an earlier Apply.
 */
#include "gui/dialogs/OptionsSheet.h"

#include "app/AppSettings.h"
#include "app/TolmApp.h"
#include "panel/AppContext.h"
#include "panel/TolmFrm.h"
#include "platform/StrFormat.h"
#include "platform/UserInterface.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <charconv>

namespace varnel {
namespace {

constexpr const char* kIntegerText = "Please enter an integer.";

QCheckBox* CheckBox(const char* text, unsigned id, QWidget* parent)
{
    auto* box = new QCheckBox(QString::fromLatin1(text), parent);
    box->setObjectName(QString::number(id));
    return box;
}

// A whole number, optionally signed, with blanks around it.
std::optional<long> WholeNumber(const QString& text)
{
    const std::string s = text.trimmed().toStdString();
    if (s.empty())
        return std::nullopt;
    long value = 0;
    // from_chars takes a minus sign but no plus, so a leading plus is skipped by hand: " +12 " is
    // trimmed to "+12" and read as 12.
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    const auto [end, ec] = std::from_chars(first, s.data() + s.size(), value);
    // Refuses a number too large for long as well as trailing characters: "12a" stops at the a,
    // short of the end.
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

} // namespace

CMyPropertyPage1::CMyPropertyPage1(UserInterface& ui)
    : verbose(CheckBox("Verbose Mode (Displays data bytes in responses)", 1038, this)),
      popUpBars(CheckBox("Pop Up Command ToolBars (one at a time)", 1047, this)),
      autoHoldRun(CheckBox("Automatically Hold during Download, then Run", 1010, this)),
      separateThread(CheckBox("Use seperate thread for each USB Operation", 1011, this)),
      maxPendingOps(new QLineEdit(this)), m_ui(ui)
{
    maxPendingOps->setObjectName(QStringLiteral("1012"));
    maxPendingOps->setFixedWidth(32);
    auto* numberRow = new QHBoxLayout;
    numberRow->addWidget(maxPendingOps);
    numberRow->addWidget(new QLabel(QStringLiteral("Max Operations Pending Limit"), this));
    numberRow->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addSpacing(8);
    for (QCheckBox* box : {verbose, popUpBars, autoHoldRun, separateThread})
        layout->addWidget(box);
    layout->addLayout(numberRow);
    layout->addStretch();
}

void CMyPropertyPage1::ShowMembers()
{
    verbose->setChecked(m_bVerbose != 0);
    popUpBars->setChecked(m_bPopUpBars != 0);
    autoHoldRun->setChecked(m_bAutoHoldRun != 0);
    separateThread->setChecked(m_bSeparateThread != 0);
    maxPendingOps->setText(QString::number(m_nMaxPendingOps));
}

void CMyPropertyPage1::Refuse(const std::string& text)
{
    MessageBoxRequest box;
    box.text = text;
    box.caption = kAppCaption;
    box.icon = MessageIcon::Warning;
    m_ui.ShowMessage(box);
    maxPendingOps->setFocus();
    maxPendingOps->selectAll();
}

bool CMyPropertyPage1::ReadControls()
{
    // The number is checked before any member is written, so a refused page leaves all five
    // working copies as they were.
    const auto number = WholeNumber(maxPendingOps->text());
    if (!number) {
        Refuse(kIntegerText);
        return false;
    }
    // Both bounds are allowed: 1 and 63 pass, 0 and 64 are refused.
    if (*number < kMinPendingOps || *number > kMaxPendingOps) {
        Refuse(StrFormat("Please enter an integer between %d and %d.", kMinPendingOps, kMaxPendingOps));
        return false;
    }
    m_bVerbose = verbose->isChecked();
    m_bPopUpBars = popUpBars->isChecked();
    m_bAutoHoldRun = autoHoldRun->isChecked();
    m_bSeparateThread = separateThread->isChecked();
    m_nMaxPendingOps = static_cast<std::int32_t>(*number);
    return true;
}

CMyPropertyPage2::CMyPropertyPage2(AppContext& app, UserInterface& ui, QSettings& store)
    : monitorPath(new QLineEdit(this)), browse(new QPushButton(QStringLiteral("..."), this)), m_app(app), m_ui(ui),
      m_store(store)
{
    monitorPath->setObjectName(QStringLiteral("1008"));
    browse->setObjectName(QStringLiteral("1009"));
    browse->setFixedWidth(28);
    connect(browse, &QPushButton::clicked, this, &CMyPropertyPage2::OnBrowseMonitor);
    auto* row = new QHBoxLayout;
    row->addWidget(monitorPath);
    row->addWidget(browse);
    auto* layout = new QVBoxLayout(this);
    layout->addSpacing(16);
    layout->addWidget(new QLabel(QStringLiteral("Monitor File Location (Used by Load Mon Button):"), this));
    layout->addLayout(row);
    layout->addStretch();
}

void CMyPropertyPage2::OnFirstShow()
{
    if (m_shown)
        return;
    // Coming back to the tab then keeps the edited path instead of loading the application's path
    // again.
    m_shown = true;
    m_strMonitorPath = m_app.m_strMonFileName;
    monitorPath->setText(QString::fromStdString(m_strMonitorPath));
}

void CMyPropertyPage2::ReadControls()
{
    m_strMonitorPath = monitorPath->text().toStdString();
}

void CMyPropertyPage2::OnBrowseMonitor()
{
    OpenFileRequest request;
    request.title = "Download Monitor File";
    request.filter = "AllFiles (*.*)|*.*||";
    request.initialLocation = m_strMonitorPath;
    const auto chosen = m_ui.ChooseOpenFile(request);
    if (!chosen)
        return;
    m_strMonitorPath = *chosen;
    monitorPath->setText(QString::fromStdString(m_strMonitorPath));
}

void CMyPropertyPage2::OnOK()
{
    // Compares the working copy, so ReadControls has to run first to bring in typed text; an
    // unchanged path is not stored again.
    if (m_strMonitorPath == m_app.m_strMonFileName)
        return;
    m_app.m_strMonFileName = m_strMonitorPath;
    StoreMonFileName(m_store, m_strMonitorPath);
}

CMyPropertySheet::CMyPropertySheet(AppContext& app, UserInterface& ui, QSettings& store, QWidget* parent)
    : QDialog(parent), m_page1(new CMyPropertyPage1(ui)), m_page2(new CMyPropertyPage2(app, ui, store)),
      m_tabs(new QTabWidget(this)),
      m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this))
{
    setWindowTitle(QStringLiteral("Property Sheet"));
    // addTab makes the tab widget the owner of the pages, which were created without a parent.
    m_tabs->addTab(m_page1, QStringLiteral("General"));
    m_tabs->addTab(m_page2, QStringLiteral("Paths"));
    QPushButton* apply = m_buttons->button(QDialogButtonBox::Apply);
    apply->setEnabled(false);
    // Any change the user makes can be applied.
    const auto changed = [apply] { apply->setEnabled(true); };
    // clicked and textEdited fire for the user's actions only, so filling the controls from code
    // leaves Apply grey. The browse button is connected too because setting the chosen path by
    // setText emits no textEdited; pressing it enables Apply even if the chooser is cancelled.
    for (QCheckBox* box : {m_page1->verbose, m_page1->popUpBars, m_page1->autoHoldRun, m_page1->separateThread})
        connect(box, &QCheckBox::clicked, this, changed);
    connect(m_page1->maxPendingOps, &QLineEdit::textEdited, this, changed);
    connect(m_page2->monitorPath, &QLineEdit::textEdited, this, changed);
    connect(m_page2->browse, &QPushButton::clicked, this, changed);
    connect(apply, &QPushButton::clicked, this, &CMyPropertySheet::OnApply);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &CMyPropertySheet::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &CMyPropertySheet::reject);
    connect(m_tabs, &QTabWidget::currentChanged, this, &CMyPropertySheet::OnPageChange);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(m_buttons);
    resize(420, 260);
}

void CMyPropertySheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_page1->ShowMembers();
}

void CMyPropertySheet::OnPageChange(int index)
{
    // Leaving "General" reads it back; an invalid number keeps the page.
    if (m_currentPage == 0 && index != 0 && !m_page1->ReadControls()) {
        // The tab has already switched when this signal arrives, so refusing means switching back.
        // m_currentPage is still 0, and the blocker keeps the switch from calling this method
        // again.
        const QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(0);
        return;
    }
    m_currentPage = index;
    if (index == 1)
        m_page2->OnFirstShow();
}

bool CMyPropertySheet::OnOK()
{
    if (!OnApply())
        return false;
    done(QDialog::Accepted);
    return true;
}

bool CMyPropertySheet::OnApply()
{
    // On the Paths tab the General page needs no reading, because it was read and found valid when
    // the user left it.
    if (m_currentPage == 0 && !m_page1->ReadControls())
        return false;
    // Before its first showing the Paths page has not loaded the application's path, and its empty
    // copy must not replace that path.
    if (m_page2->WasShown()) {
        m_page2->ReadControls();
        m_page2->OnOK();
    }
    if (onApply)
        onApply();
    m_buttons->button(QDialogButtonBox::Apply)->setEnabled(false);
    return true;
}

void CMyPropertySheet::accept()
{
    // Does not call the base class, which would close the sheet even with an invalid number; OnOK
    // closes it through done.
    OnOK();
}

void OnOptionsProperties(CTolmApp& app, UserInterface& ui, QSettings& store, const PropertySheetRunner& run,
                         QWidget* parent)
{
    CMyPropertySheet sheet(app, ui, store, parent);
    CMyPropertyPage1& page = sheet.Page1();
    page.m_bVerbose = app.m_exec.m_bVerbose;
    page.m_bPopUpBars = app.m_bPopUpBars;
    page.m_bAutoHoldRun = app.m_bAutoHoldRun;
    page.m_bSeparateThread = app.m_bSeparateThread;
    page.m_nMaxPendingOps = app.m_nMaxPendingOps;
    // A given runner may never show the sheet, and showEvent would then not fill the controls;
    // ReadControls would refuse the empty number field.
    page.ShowMembers();

    // Capturing the page by reference holds because the hook belongs to the sheet, which owns the
    // page and lasts until this function returns.
    sheet.onApply = [&app, &page, &store] {
        app.m_exec.m_bVerbose = page.m_bVerbose;
        app.m_bPopUpBars = page.m_bPopUpBars;
        app.m_bAutoHoldRun = page.m_bAutoHoldRun;
        app.m_bSeparateThread = page.m_bSeparateThread;
        app.m_nMaxPendingOps = std::min(page.m_nMaxPendingOps, kMaxPendingOps);
        StoreGeneralOptions(store, app);
        for (CTolmDoc* doc : app.ControlPanels().ControlPanels())
            doc->Frame().ShowOpBars();
    };
    run ? run(sheet) : sheet.exec();
    for (CTolmDoc* doc : app.ControlPanels().ControlPanels())
        doc->Frame().ShowOpBars();
}

} // namespace varnel
