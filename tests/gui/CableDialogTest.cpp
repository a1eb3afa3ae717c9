// The cable test dialog started with "-c": it shows the model's four strings as they change.
#include "GuiFixture.h"

#include "gui/dialogs/DlgTest.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

namespace varnel::test {
namespace {

class CableDialogTest : public GuiFixture {};

TEST_F(CableDialogTest, FieldsShowTheModelsStringsAndCancelCloses)
{
    // Set inside the callback and checked after InitInstance, since a callback that is not called
    // would leave its expectations unchecked and the test green.
    bool ran = false;
    // Captures by reference, so it can name gui before the application exists; it runs later, from
    // within InitInstance.
    auto drive = [&] {
        ran = true;
        CTolmApp& app = gui->App();
        app.m_strLoaderFileName = std::string(VARNEL_BIN_DIR) + "/ExtLoad.bix";
        app.m_strCableFwFileName = std::string(VARNEL_BIN_DIR) + "/Target/Monitor/fw.bix";
        CDlgTest dialog(app);
        CableTest& test = dialog.Model();
        test.eepromSettle = std::chrono::milliseconds(0);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Vexa-Link Cable Test Utility"));
        EXPECT_FALSE(dialog.windowIcon().isNull());
        EXPECT_TRUE(test.ScanTimerRuns());
        // The flag is 1 only while the dialog is in use: after InitInstance returns, the test
        // expects 0 again.
        EXPECT_EQ(app.m_bQuiet, 1);

        // Holds pointers to the model's strings, so each call compares the fields with the values
        // of that moment. A failing ASSERT_NE leaves only this lambda, not the test.
        auto fieldsShowTheModel = [&] {
            const std::pair<unsigned, const std::string*> fields[] = {{1013, &test.m_strStatus1},
                                                                      {1014, &test.m_strStatus2},
                                                                      {1015, &test.m_strResult1},
                                                                      {1016, &test.m_strResult2}};
            for (const auto& [id, text] : fields) {
                auto* field = dialog.findChild<QLineEdit*>(QString::number(id));
                ASSERT_NE(field, nullptr) << id;
                EXPECT_EQ(field->text().toStdString(), *text) << id;
            }
        };
        // Loading, port 1 running, port 2 running, then the first readings.
        for (int round = 0; round < 3; ++round) {
            // The timer handlers are called directly, so the steps come in a fixed order without
            // waiting for real time, and the fields are compared after each one.
            test.OnTimer(CableTest::kScanTimerId);
            fieldsShowTheModel();
            test.OnTimer(CableTest::kLoopTimerId);
            fieldsShowTheModel();
        }
        EXPECT_EQ(dialog.Field(1015)->text(), QStringLiteral("GOOD"));
        EXPECT_EQ(dialog.Field(1016)->text(), QStringLiteral("GOOD"));

        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &enter);
        EXPECT_FALSE(test.ScanTimerRuns()) << "Enter pauses the scan";
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Vexa-Link Cable Test Utility - Paused"));
        QApplication::sendEvent(&dialog, &enter);
        EXPECT_TRUE(test.ScanTimerRuns()) << "and resumes it";
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Vexa-Link Cable Test Utility"));
        // The third Enter pauses the scan again, so Cancel is clicked on a paused dialog.
        QApplication::sendEvent(&dialog, &enter);

        // The button is looked up by its object name, "2"; its label is checked separately.
        auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("2"));
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
        cancel->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_FALSE(test.ScanTimerRuns());
        EXPECT_FALSE(test.LoopTimerArmed());
    };
    InstallSim("cable,cable");
    // The simulation is installed before the application is built, and the hooks below are set
    // before InitInstance, which uses them.
    gui = std::make_unique<GuiApplication>(ui, *store, HelpTargets{}, [](const QUrl&) { return true; });
    gui->showWindows = false;
    gui->reader = {[] { return 0; }, [] {}};
    gui->cableTestDialog = drive;
    const std::vector<std::string> args = {"varnel", "-c"};
    ASSERT_EQ(gui->InitInstance(args, args, programPath), 1);
    EXPECT_TRUE(ran);
    EXPECT_EQ(gui->App().m_bQuiet, 0);
    EXPECT_TRUE(ui.messages.empty());
}

} // namespace
} // namespace varnel::test
