/*
 * Paints button pictures in code: text faces for the command bars and small drawings for the main
 * toolbar. For a text face, TextFaceSize fixes the size, DrawTextFace paints one state at one
 * pixel ratio, and TextFaceIcon gathers both states at both ratios into an icon. MainToolbarIcon
 * picks a Draw helper by command id and runs it once for each ratio. Painting is in
 * device-independent units throughout, so the same coordinates serve each ratio. The application
 * object must exist first, since fonts and pixmaps depend on it.
 */
#include "gui/panel/FaceIcons.h"

#include "gui/shell/GuiIds.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

namespace varnel {
namespace {

constexpr QSize kMinFaceSize{40, 15};
// Added on both sides of the text, so it counts twice in each direction.
constexpr QSize kFacePadding{6, 2};

QPixmap Blank(QSize size)
{
    // A new pixmap's content is undefined until it is filled.
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Like the other helpers, it works in the 16 x 15 units of the button, and later shapes cover
// earlier ones.
void DrawSave(QPainter& p)
{
    p.setBrush(QColor(40, 70, 140));
    p.drawRect(1, 1, 13, 12);
    p.setBrush(Qt::white);
    p.drawRect(4, 1, 7, 5);
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(4, 9, 7, 4);
}

void DrawCut(QPainter& p)
{
    p.setBrush(Qt::NoBrush);
    p.drawLine(4, 1, 10, 9);
    p.drawLine(11, 1, 5, 9);
    p.drawEllipse(2, 9, 4, 4);
    p.drawEllipse(9, 9, 4, 4);
}

// x and y give the top left corner; the outline reaches 7 to the right and 9 down.
void DrawPage(QPainter& p, int x, int y)
{
    p.setBrush(Qt::white);
    p.drawRect(x, y, 7, 9);
    for (int line = 2; line < 8; line += 2)
        p.drawLine(x + 2, y + line, x + 5, y + line);
}

void DrawCopy(QPainter& p)
{
    DrawPage(p, 1, 1);
    DrawPage(p, 7, 5);
}

void DrawPaste(QPainter& p)
{
    p.setBrush(QColor(150, 110, 60));
    p.drawRect(1, 2, 10, 12);
    p.setBrush(QColor(120, 120, 120));
    p.drawRect(4, 0, 4, 3);
    DrawPage(p, 7, 4);
}

void DrawPrint(QPainter& p)
{
    p.setBrush(Qt::white);
    p.drawRect(4, 0, 7, 6);
    p.setBrush(QColor(170, 170, 170));
    p.drawRect(1, 6, 13, 6);
    p.setBrush(Qt::white);
    p.drawRect(4, 10, 7, 4);
}

void DrawAbout(QPainter& p)
{
    p.setBrush(QColor(255, 240, 150));
    p.drawEllipse(1, 0, 13, 13);
    QFont font = p.font();
    // A size in pixels keeps the sign inside its 14 x 14 box whatever the font's point size.
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(1, 0, 14, 14), Qt::AlignCenter, QStringLiteral("?"));
}

} // namespace

QSize TextFaceSize(const QString& face)
{
    const QFontMetrics metrics(QGuiApplication::font());
    // A text 50 wide and 16 high gives 62 x 20; one 20 wide would need only 32 and gets the
    // minimum of 40.
    return QSize(std::max(kMinFaceSize.width(), metrics.horizontalAdvance(face) + 2 * kFacePadding.width()),
                 std::max(kMinFaceSize.height(), metrics.height() + 2 * kFacePadding.height()));
}

QPixmap DrawTextFace(const QString& face, bool enabled, qreal devicePixelRatio)
{
    const QSize size = TextFaceSize(face);
    QPixmap pixmap(size * devicePixelRatio);
    // Set before the painter opens, so a 62 x 20 face at ratio 2 has 124 x 40 pixels but is still
    // drawn in 62 x 20 units.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen 1 wide straddles its path, so the half-unit inset puts the rim on whole pixels and
    // keeps it from being cut off at the edge.
    const QRectF plate = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5);
    if (enabled) {
        // A light plate with a dark rim: the one live button stands out among greyed text.
        painter.setPen(QPen(QColor(30, 60, 120), 1));
        painter.setBrush(QColor(225, 238, 255));
        painter.drawRoundedRect(plate, 3, 3);
    }
    painter.setFont(QGuiApplication::font());
    painter.setPen(enabled ? QColor(Qt::black) : QColor(150, 150, 150));
    painter.drawText(QRectF(QPointF(0, 0), QSizeF(size)), Qt::AlignCenter | Qt::TextSingleLine, face);
    painter.end();
    return pixmap;
}

QIcon TextFaceIcon(const QString& face)
{
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        icon.addPixmap(DrawTextFace(face, true, ratio), QIcon::Normal);
        // With no picture for the disabled state, Qt would derive one by greying the normal face,
        // plate included.
        icon.addPixmap(DrawTextFace(face, false, ratio), QIcon::Disabled);
    }
    return icon;
}

QIcon MainToolbarIcon(unsigned commandId)
{
    // Drawn for each ratio in the button's own units, so a screen at scale 2 gets lines twice
    // as fine instead of a blown-up picture.
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap = Blank(kMainButtonSize * ratio);
        pixmap.setDevicePixelRatio(ratio);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::black, 1));
        switch (commandId) {
        case Cmd::FileSave: DrawSave(painter); break;
        case Cmd::EditCut: DrawCut(painter); break;
        case Cmd::EditCopy: DrawCopy(painter); break;
        case Cmd::EditPaste: DrawPaste(painter); break;
        case Cmd::FilePrint: DrawPrint(painter); break;
        case Cmd::AppAbout: DrawAbout(painter); break;
        // An unknown id leaves the picture fully transparent, so the icon still has its size.
        default: break;
        }
        // The painter has to let go of the pixmap before the icon takes its copy.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace varnel
