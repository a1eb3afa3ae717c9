#pragma once

#include "app/ProductionRows.h"
#include "app/ProductionWorker.h"
#include "production/Recipe.h"

#include <QDialog>

#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace varnel {

class AppContext;

// File > "Program All Devices...": one EEPROM image into every attached board at once, each
// with a serial reserved in the ledger, the boards' progress and results in a table. With
// "Program each board as it arrives" Start runs a station instead: a row per board that
// arrives, until Stop. The work is a ProductionWorker's: the dialog keeps painting and
// answering while boards are written. Closing it during a run stops the run and waits for it,
// boundedly.
class ProgramAllDialog : public QDialog {
    Q_OBJECT
public:
    enum Column { ColDevice, ColWhere, ColSerial, ColProgress, ColResult, ColumnCount };

    ProgramAllDialog(AppContext& app, QWidget* parent = nullptr);
    ~ProgramAllDialog() override;

    // Where the ledger is: the setting or the default until told otherwise.
    void SetLedgerLocation(const std::string& location);
    const std::string& LedgerLocation() const { return m_ledgerLocation; }
    // Lists the attached boards again (not during a run).
    void RefreshBoards();

    // Runs the recipe's job from now on: its image, verify, serials, station and port labels,
    // none of them to be changed here.
    void UseRecipe(const Recipe& recipe);
    // The station for an operator: boards as they arrive, large counts, nothing to set.
    void EnterOperatorMode();

    void Start();
    void Stop();
    bool Running() const { return m_worker.Running(); }

    QLineEdit& ImageEdit() const { return *m_image; }
    QCheckBox& VerifyBox() const { return *m_verify; }
    QCheckBox& ArrivalsSwitch() const { return *m_arrivals; }
    QLabel& CountsLabel() const { return *m_counts; }
    QLabel& LedgerLabel() const { return *m_ledger; }
    QLabel& StatusLabel() const { return *m_status; }
    QTableWidget& Table() const { return *m_table; }
    QPushButton& StartButton() const { return *m_start; }
    QPushButton& StopButton() const { return *m_stop; }
    const ProductionRows& Rows() const { return m_rows; }
    ProductionWorker& Worker() { return m_worker; }

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Browse();
    // Asks for a recipe file and runs its job from then on.
    void ChooseRecipe();
    void OnEvent(const ProductionEvent& event);
    // The end of a run: why nothing was programmed, or how long it took.
    void OnFinished(const ProductionSummary& summary);
    // Passed, failed, interrupted (and already programmed) so far.
    void ShowCounts();
    void ShowRow(std::size_t index);
    void ShowAllRows();
    void ShowStatus(const QString& text, bool problem = false);
    void UpdateButtons();

    AppContext& m_app;
    std::optional<Recipe> m_recipe;
    bool m_operator = false;
    std::string m_ledgerLocation;
    ProductionRows m_rows;
    bool m_verifyRun = false; // the running run's verify choice
    QLineEdit* m_image;
    QPushButton* m_browse;
    QPushButton* m_chooseRecipe;
    QCheckBox* m_verify;
    QCheckBox* m_arrivals;
    QLabel* m_ledger;
    QTableWidget* m_table;
    QLabel* m_counts;
    QLabel* m_status;
    QPushButton* m_start;
    QPushButton* m_stop;
    QPushButton* m_close;
    ProductionWorker m_worker; // last: it goes first, while the widgets it updates still stand
};

} // namespace varnel
