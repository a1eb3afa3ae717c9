/*
 * Opens the options property sheet through its menu command and checks what its two pages leave in
 * the application object and in the settings store. A test passes RunSheet a function that plays
 * the user: it works the sheet's widgets, may call OnOK, and returns the result that closes the
 * sheet. The state is then read after RunSheet returns, mostly from gui->App(), the tool bars or
 * the store. Replies for file dialogs are queued in ui before the click that asks for them, and
 * messages are collected there too.
 */
#include "GuiFixture.h"

#include "app/AppSettings.h"
#include "gui/dialogs/OptionsSheet.h"
#include "gui/shell/GuiIds.h"
#include "panel/CommandIds.h"
#include "panel/TolmFrm.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>

namespace varnel::test {
namespace {

class OptionsSheetTest : public GuiFixture {
protected:
    // Runs Options > Properties with the sheet driven by 'drive'; its result closes the sheet.
    void RunSheet(const std::function<int(CMyPropertySheet&)>& drive)
    {
        // The driver must be in place before the command runs, because the sheet is opened and
        // closed inside OnCommand. A later call replaces the driver of an earlier one.
        Frame().runPropertySheet = drive;
        Frame().OnCommand(Cmd::OptionsProperties);
    }

    std::vector<unsigned> ShownOpBars(std::size_t window)
    {
        // Ids are collected in the order of the list below, so two results can be compared
        // directly as vectors.
        std::vector<unsigned> shown;
        for (unsigned id :
             {Id::BarOps, Id::BarUnary, Id::BarVendor, Id::BarIso, Id::BarBulk, Id::BarReset, Id::BarConfig})
            if (!Window(window).ToolBarOf(id)->isHidden())
                shown.push_back(id);
        return shown;
    }

    QVariant StoredMonitor()
    {
        // Syncing first makes the read see what is really stored. A key that was never written
        // gives an invalid QVariant, which differs from a stored empty string.
        store->sync();
        return store->value(QStringLiteral("Settings/m_strMonFileName"));
    }
};

TEST_F(OptionsSheetTest, ShowsTheDefaultsAndRefusesNumbersOutsideOneTo63)
{
    Start();
    struct Case {
        const char* typed;
        const char* message; // null: accepted
    };
    // 0 and 64 lie just outside the range, while "abc" and "" are no numbers at all and get the
    // other message. The accepted value comes last because a successful OnOK ends the sheet.
    const Case cases[] = {
        {"0", "Please enter an integer between 1 and 63."},
        {"64", "Please enter an integer between 1 and 63."},
        {"abc", "Please enter an integer."},
        {"", "Please enter an integer."},
        {"7", nullptr},
    };
    RunSheet([&](CMyPropertySheet& sheet) -> int {
        CMyPropertyPage1& page = sheet.Page1();
        EXPECT_TRUE(page.verbose->isChecked());
        EXPECT_FALSE(page.popUpBars->isChecked());
        EXPECT_TRUE(page.autoHoldRun->isChecked());
        EXPECT_TRUE(page.separateThread->isChecked());
        EXPECT_EQ(page.maxPendingOps->text(), QStringLiteral("3"));
        for (const Case& c : cases) {
            // Cleared for each value, so that a count of 1 means one message for this value and
            // not a sum over the earlier ones.
            ui.messages.clear();
            page.maxPendingOps->setText(QString::fromLatin1(c.typed));
            const bool closed = sheet.OnOK();
            EXPECT_EQ(closed, c.message == nullptr) << c.typed;
            if (c.message) {
                EXPECT_EQ(ui.messages.size(), 1u) << c.typed;
                // EXPECT does not stop the test, so the empty case is caught here before the first
                // message is read.
                EXPECT_EQ(ui.messages.empty() ? std::string() : ui.messages[0].text, c.message);
            }
        }
        return sheet.result();
    });
    // The refused values left no trace; of the five typed, 7 is what arrives.
    EXPECT_EQ(gui->App().m_nMaxPendingOps, 7);
}

TEST_F(OptionsSheetTest, PopUpSettingTakesEffectInEveryWindow)
{
    Start("board,board");
    const std::vector<unsigned> all = ShownOpBars(0);
    EXPECT_EQ(all.size(), 7u);

    // The box is ticked but OnOK is not called, so both windows must still show all seven bars.
    RunSheet([](CMyPropertySheet& sheet) {
        sheet.Page1().popUpBars->setChecked(true);
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(ShownOpBars(0), all);
    EXPECT_EQ(ShownOpBars(1), all);

    RunSheet([](CMyPropertySheet& sheet) {
        sheet.Page1().popUpBars->setChecked(true);
        sheet.OnOK();
        return sheet.result();
    });
    const std::vector<unsigned> popUp = {Id::BarOps, Id::BarUnary}; // "Corvid Download" is selected
    EXPECT_EQ(ShownOpBars(0), popUp);
    EXPECT_EQ(ShownOpBars(1), popUp);

    RunSheet([](CMyPropertySheet& sheet) {
        sheet.Page1().popUpBars->setChecked(false);
        sheet.OnOK();
        return sheet.result();
    });
    EXPECT_EQ(ShownOpBars(0), all);
    EXPECT_EQ(ShownOpBars(1), all);
}

TEST_F(OptionsSheetTest, MonitorPathIsStoredOnlyWhenChangedAndConfirmed)
{
    Start();
    // Kept for two later checks: a cancelled choice must leave this path in place, and the file
    // dialog must start from it.
    const std::string original = gui->App().m_strMonFileName;

    // OK without opening "Paths": nothing written.
    RunSheet([](CMyPropertySheet& sheet) {
        sheet.OnOK();
        return sheet.result();
    });
    EXPECT_FALSE(StoredMonitor().isValid());

    // A chosen file, then Cancel: nothing written.
    ui.fileReplies.push_back("/tmp/chosen-monitor.hex");
    RunSheet([](CMyPropertySheet& sheet) {
        sheet.Tabs().setCurrentIndex(1);
        sheet.Page2().browse->click();
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(StoredMonitor().isValid());
    EXPECT_EQ(gui->App().m_strMonFileName, original);

    // A chosen file and OK: stored.
    ui.fileReplies.push_back("/tmp/chosen-monitor.hex");
    RunSheet([](CMyPropertySheet& sheet) {
        sheet.Tabs().setCurrentIndex(1);
        // Browse overwrites this text with the chosen file. It also must not become the dialog's
        // starting place, which is still the path held by the application.
        sheet.Page2().monitorPath->setText(QStringLiteral("typed but not the start of the dialog"));
        sheet.Page2().browse->click();
        sheet.OnOK();
        return sheet.result();
    });
    // The cancelled run above opened the first dialog, so this run's dialog is at index 1. The
    // assertion keeps the indexing below in range.
    ASSERT_EQ(ui.fileDialogs.size(), 2u);
    EXPECT_EQ(ui.fileDialogs[1].title, "Download Monitor File");
    EXPECT_EQ(ui.fileDialogs[1].filter, "AllFiles (*.*)|*.*||");
    EXPECT_EQ(ui.fileDialogs[1].initialLocation, original);
    EXPECT_EQ(StoredMonitor().toString(), QStringLiteral("/tmp/chosen-monitor.hex"));
    EXPECT_EQ(gui->App().m_strMonFileName, "/tmp/chosen-monitor.hex");
}

TEST_F(OptionsSheetTest, ApplyComesAliveOnAChangeAndTheGeneralValuesAreKept)
{
    Start();
    RunSheet([](CMyPropertySheet& sheet) {
        QPushButton* apply = sheet.Buttons().button(QDialogButtonBox::Apply);
        EXPECT_FALSE(apply->isEnabled());
        // The box starts ticked, so one click clears it, which is the 0 expected after the sheet
        // has closed.
        sheet.Page1().autoHoldRun->click();
        EXPECT_TRUE(apply->isEnabled());
        sheet.Page1().maxPendingOps->setText(QStringLiteral("9"));
        apply->click();
        EXPECT_FALSE(apply->isEnabled());
        EXPECT_EQ(sheet.result(), 0);  // Apply leaves the sheet open
        return int(QDialog::Rejected); // Cancel after Apply keeps what was applied
    });
    EXPECT_EQ(gui->App().m_bAutoHoldRun, 0);
    EXPECT_EQ(gui->App().m_nMaxPendingOps, 9);

    // The next start takes them from the settings; the others keep their defaults.
    store->sync();
    // The first instance is ended and destroyed before the second Start, so the values read
    // afterwards can come only from the store or the defaults.
    gui->ExitInstance();
    gui.reset();
    InstallDriverBackend(nullptr);
    Start();
    EXPECT_EQ(gui->App().m_bAutoHoldRun, 0);
    EXPECT_EQ(gui->App().m_nMaxPendingOps, 9);
    EXPECT_EQ(gui->App().m_bSeparateThread, 1);
    EXPECT_EQ(gui->App().m_bPopUpBars, 0);
}

TEST_F(OptionsSheetTest, LeavingGeneralWithABadNumberKeepsThePage)
{
    Start();
    RunSheet([this](CMyPropertySheet& sheet) {
        sheet.Page1().maxPendingOps->setText(QStringLiteral("99"));
        sheet.Tabs().setCurrentIndex(1);
        // The switch to the second tab is undone because 99 is above 63, and the user is told
        // once.
        EXPECT_EQ(sheet.Tabs().currentIndex(), 0);
        EXPECT_EQ(ui.messages.size(), 1u);
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(gui->App().m_nMaxPendingOps, 3);
}

} // namespace
} // namespace varnel::test
