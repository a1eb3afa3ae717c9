#pragma once

#include "app/CableTest.h"

#include <QDialog>

#include <array>

class QLineEdit;
class QPushButton;

namespace varnel {

class CTolmApp;

// Dialog 156, "Vexa-Link Cable Test Utility": shows the cable test's status and reading of each
// USB port (edits 1013 to 1016) and ends with Cancel. Enter pauses and resumes the scan. The
// test itself is the CableTest model; the dialog only shows its four strings.
class CDlgTest : public QDialog {
    Q_OBJECT
public:
    static constexpr unsigned kStatus1 = 1013;
    static constexpr unsigned kStatus2 = 1014;
    static constexpr unsigned kResult1 = 1015;
    static constexpr unsigned kResult2 = 1016;

    // Starts the scan at once, as the dialog's start-up does.
    explicit CDlgTest(CTolmApp& app, QWidget* parent = nullptr);

    CableTest& Model() { return m_test; }
    QLineEdit* Field(unsigned id) const;

    // Cancel and Escape.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Copies the four strings into their fields.
    void ShowStrings();

    CableTest m_test;
    std::array<QLineEdit*, 4> m_fields{};
    QPushButton* m_cancel;
};

// Runs the dialog modally until the user cancels it.
void RunCableTestDialog(CTolmApp& app);

} // namespace varnel
