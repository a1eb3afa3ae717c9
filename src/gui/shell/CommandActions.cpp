/*
 * Keeps one QAction for each command id and connects it to a single routing callback. Action makes
 * an entry on first request and hands the same one out afterwards, so menus, toolbars and
 * shortcuts share one state. Update then pulls the enabled and check states from two callbacks.
 */
#include "gui/shell/CommandActions.h"

#include "gui/shell/CommandTexts.h"

#include <QAction>

namespace varnel {
namespace {
constexpr const char* kIdProperty = "varnelCommandId";
}

CommandActions::CommandActions(QObject* parent, Router router) : QObject(parent), m_router(std::move(router)) {}

QAction* CommandActions::Action(unsigned id, const QString& menuText)
{
    if (QAction* existing = Find(id)) {
        // An action first made through SetShortcuts has no text; a later call with a menu text
        // fills it in, but a text already set stays.
        if (!menuText.isEmpty() && existing->text().isEmpty())
            existing->setText(menuText);
        return existing;
    }
    auto* action = new QAction(menuText, this);
    const CommandString strings = CommandTextOf(id);
    action->setStatusTip(QString::fromUtf8(strings.prompt.data(), static_cast<int>(strings.prompt.size())));
    action->setToolTip(QString::fromUtf8(strings.toolTip.data(), static_cast<int>(strings.toolTip.size())));
    // IdOf reads the id back from this property and gives 0 for a null action or one without it.
    action->setProperty(kIdProperty, id);
    connect(action, &QAction::triggered, this, [this, id] { m_router(id); });
    m_actions.emplace(id, action);
    return action;
}

QAction* CommandActions::Find(unsigned id) const
{
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

void CommandActions::SetShortcuts(unsigned id, const QList<QKeySequence>& keys)
{
    QAction* action = Action(id);
    action->setShortcuts(keys);
    // Accelerators work wherever the focus is in the main window and its child windows.
    action->setShortcutContext(Qt::ApplicationShortcut);
}

void CommandActions::Update(const Availability& availability, const CheckState& checked)
{
    for (const auto& [id, action] : m_actions) {
        if (const auto enabled = availability(id))
            action->setEnabled(*enabled);
        const auto check = checked(id);
        // Checkable comes first because QAction ignores setChecked while it is not checkable.
        action->setCheckable(check.has_value());
        if (check)
            action->setChecked(*check);
    }
}

unsigned CommandActions::IdOf(const QAction* action)
{
    return action ? action->property(kIdProperty).toUInt() : 0;
}

} // namespace varnel
