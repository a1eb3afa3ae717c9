#pragma once

#include "panel/BarControl.h"

#include <QObject>

class QWidget;

namespace varnel {

class CTolmFrame;

// Keeps one widget in step with one control of the model and reports the user's typing and
// choosing to the frame. The model stays the owner of the control's state: the widget only
// shows it, and a refused action puts the widget back to the model's state.
class ControlBinding : public QObject {
    Q_OBJECT
public:
    ControlBinding(CTolmFrame& frame, BarControl& control, QWidget& widget);
    ~ControlBinding() override;

    // Stops following the model (called before the model goes away).
    void Detach();
    // Shows the model's current state.
    void Refresh();

private:
    void ConnectUserActions();
    void UserEdited(const QString& text);
    void UserChose(int index);

    CTolmFrame* m_frame;
    BarControl* m_control;
    QWidget& m_widget;
    unsigned m_id;
    BarControl::Observers::Token m_token = 0;
};

// The widget of a control (label, edit field, drop-down list, editable drop-down or list
// box), with its binding as a child. Its tool tip and status prompt come from the control's
// command string.
QWidget* MakeControlWidget(CTolmFrame& frame, BarControl& control, QWidget* parent);

} // namespace varnel
