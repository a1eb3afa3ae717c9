#include "gui/shell/SharedStyleIcons.h"

#include <QApplication>
#include <QHash>
#include <QIcon>
#include <QProxyStyle>
#include <QStyleOption>

#include <utility>

namespace varnel {
namespace {

// Icons whose picture an option changes only by its layout direction: every tool bar asks for
// its extension arrow, with an option made from the tool bar.
bool FollowsOnlyDirection(QStyle::StandardPixmap icon)
{
    return icon == QStyle::SP_ToolBarHorizontalExtensionButton || icon == QStyle::SP_ToolBarVerticalExtensionButton;
}

// Without an option a standard icon follows only the application's layout direction.
class SharedIconStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override
    {
        if (option && !FollowsOnlyDirection(icon))
            return QProxyStyle::standardIcon(icon, option, widget);
        const Qt::LayoutDirection direction = option ? option->direction : QGuiApplication::layoutDirection();
        const std::pair<int, int> key(icon, direction);
        auto it = m_icons.constFind(key);
        if (it == m_icons.cend())
            it = m_icons.insert(key, QProxyStyle::standardIcon(icon, option, widget));
        return *it;
    }

private:
    mutable QHash<std::pair<int, int>, QIcon> m_icons;
};

} // namespace

void ShareStyleIcons()
{
    QStyle* current = QApplication::style();
    if (!current || dynamic_cast<SharedIconStyle*>(current))
        return;
    // The application takes the new style and lets go of the old one.
    QApplication::setStyle(new SharedIconStyle(current->name()));
}

} // namespace varnel
