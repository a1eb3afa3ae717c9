#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>

#include <functional>
#include <map>
#include <optional>

class QAction;

namespace varnel {

// One QAction per command id: its status tip is the command's prompt, its tool tip the tool
// tip of its string. Triggering an action hands its id to the router; availability and check
// marks are asked per id and applied in one place (Update).
class CommandActions : public QObject {
    Q_OBJECT
public:
    using Router = std::function<void(unsigned id)>;
    // Enabled state of an id; nothing leaves the action as it is.
    using Availability = std::function<std::optional<bool>(unsigned id)>;
    // Check mark of an id; nothing: the action is not checkable.
    using CheckState = std::function<std::optional<bool>(unsigned id)>;

    CommandActions(QObject* parent, Router router);

    // The action of an id, made on first use with the given menu text.
    QAction* Action(unsigned id, const QString& menuText = QString());
    QAction* Find(unsigned id) const;
    void SetShortcuts(unsigned id, const QList<QKeySequence>& keys);

    // Asks every action's availability and check mark and applies them.
    void Update(const Availability& availability, const CheckState& checked);

    static unsigned IdOf(const QAction* action);

private:
    Router m_router;
    std::map<unsigned, QAction*> m_actions;
};

} // namespace varnel
