#include "panel/view/IdTimer.h"

#include <QCoreApplication>
#include <QTimer>

namespace varnel {

IdTimer::IdTimer() : m_timer(std::make_unique<QTimer>())
{
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] {
        // A copy: the handler may replace or clear its own callback (a dialog that closes).
        const auto tick = onTick;
        if (tick)
            tick(m_id);
    });
}

IdTimer::~IdTimer() = default;

bool IdTimer::Start(unsigned id, std::chrono::milliseconds period)
{
    m_timer->stop();
    m_id = id;
    if (!QCoreApplication::instance())
        return false;
    m_timer->start(period);
    return m_timer->isActive();
}

void IdTimer::Kill()
{
    m_timer->stop();
}

bool IdTimer::IsActive() const
{
    return m_timer->isActive();
}

} // namespace varnel
