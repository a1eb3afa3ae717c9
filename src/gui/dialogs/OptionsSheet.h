#pragma once

#include <QDialog>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QDialogButtonBox;
class QLineEdit;
class QPushButton;
class QSettings;
class QTabWidget;

namespace varnel {

class AppContext;
class CTolmApp;
class UserInterface;

inline constexpr int kMinPendingOps = 1;
inline constexpr int kMaxPendingOps = 63;

// "General": working copies of the five run-time options.
class CMyPropertyPage1 : public QWidget {
    Q_OBJECT
public:
    explicit CMyPropertyPage1(UserInterface& ui);

    // Members into the controls.
    void ShowMembers();
    // Controls into the members; false (after its box, with the focus in the field) when the
    // number field does not hold a whole number from 1 to 63.
    bool ReadControls();

    std::int32_t m_bVerbose = 0;
    std::int32_t m_bPopUpBars = 0;
    std::int32_t m_bAutoHoldRun = 0;
    std::int32_t m_bSeparateThread = 0;
    std::int32_t m_nMaxPendingOps = 0;

    QCheckBox* verbose;
    QCheckBox* popUpBars;
    QCheckBox* autoHoldRun;
    QCheckBox* separateThread;
    QLineEdit* maxPendingOps;

private:
    void Refuse(const std::string& text);

    UserInterface& m_ui;
};

// "Paths": the monitor firmware file.
class CMyPropertyPage2 : public QWidget {
    Q_OBJECT
public:
    CMyPropertyPage2(AppContext& app, UserInterface& ui, QSettings& store);

    // First showing: the working copy takes the stored monitor path.
    void OnFirstShow();
    bool WasShown() const { return m_shown; }
    void ReadControls();
    // Button 1009: the file chooser, starting at the working copy.
    void OnBrowseMonitor();
    // OK: stores the path when it changed.
    void OnOK();

    std::string m_strMonitorPath;

    QLineEdit* monitorPath;
    QPushButton* browse;

private:
    AppContext& m_app;
    UserInterface& m_ui;
    QSettings& m_store;
    bool m_shown = false;
};

// The options property sheet: "General" then "Paths", OK, Cancel and an Apply that no page
// enables. OK closes it only when the pages' values are valid.
class CMyPropertySheet : public QDialog {
    Q_OBJECT
public:
    CMyPropertySheet(AppContext& app, UserInterface& ui, QSettings& store, QWidget* parent = nullptr);

    CMyPropertyPage1& Page1() { return *m_page1; }
    CMyPropertyPage2& Page2() { return *m_page2; }
    QTabWidget& Tabs() { return *m_tabs; }
    QDialogButtonBox& Buttons() { return *m_buttons; }

    // Pressing OK: reads the pages back and closes when they are valid; false otherwise.
    bool OnOK();
    // Pressing Apply (active once a value changed): the same without closing.
    bool OnApply();
    // Puts the General page's values into effect (OK and Apply).
    std::function<void()> onApply;

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnPageChange(int index);

    CMyPropertyPage1* m_page1;
    CMyPropertyPage2* m_page2;
    QTabWidget* m_tabs;
    QDialogButtonBox* m_buttons;
    int m_currentPage = 0;
};

// Options > Properties: copies the options in, runs the sheet (modally, or through the given
// runner), copies them back on OK, then applies the pop-up setting in every open control
// panel, also after Cancel. The sheet stays above 'parent' (the main window).
using PropertySheetRunner = std::function<int(CMyPropertySheet&)>;
void OnOptionsProperties(CTolmApp& app, UserInterface& ui, QSettings& store, const PropertySheetRunner& run,
                         QWidget* parent = nullptr);

} // namespace varnel
