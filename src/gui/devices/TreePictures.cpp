/*
 * Draws the device tree's pictures in code and puts them on tree items. TreePictureStrip paints
 * them side by side on white, TreeImageList cuts the strip into icons with white as the
 * transparent colour, and AddTreeNode picks an icon by level. The position in the strip is
 * therefore the level number: reordering the pictures changes what each level shows.
 */
#include "gui/devices/TreePictures.h"

#include <QBitmap>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QTreeWidget>

#include <functional>

namespace varnel {
namespace {

const QColor kInk(40, 40, 48);

void Computer(QPainter& p)
{
    // With a one-pixel pen drawRect covers one pixel more than its width and height: the monitor
    // fills x 1 to 14 and y 1 to 10, which leaves row 11 for the stand.
    p.setPen(kInk);
    p.setBrush(QColor(170, 200, 235));
    p.drawRect(1, 1, 13, 9); // monitor
    p.setBrush(kInk);
    p.drawRect(6, 11, 3, 1); // stand
    p.drawRect(3, 13, 9, 1); // base
}

void Trident(QPainter& p)
{
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(kInk);
    p.drawLine(QPointF(7.5, 2), QPointF(7.5, 12));
    p.drawEllipse(QPointF(7.5, 13), 2, 2);
    p.drawPolygon(QPolygonF({QPointF(7.5, 0), QPointF(5.5, 3), QPointF(9.5, 3)}));
    p.drawLine(QPointF(7.5, 10), QPointF(3, 6));
    p.drawEllipse(QPointF(3, 5), 1.5, 1.5);
    p.drawLine(QPointF(7.5, 8), QPointF(12, 5));
    p.drawRect(QRectF(11, 3, 2.5, 2.5));
}

void Hub(QPainter& p)
{
    p.setPen(kInk);
    p.setBrush(QColor(200, 200, 210));
    p.drawRect(0, 4, 15, 8);
    p.setBrush(kInk);
    // Four sockets, at x = 2, 5, 8 and 11; each covers two pixels, so the last ends at 12, inside
    // the case.
    for (int x = 2; x < 14; x += 3)
        p.drawRect(x, 7, 1, 2);
}

void Port(QPainter& p)
{
    p.setPen(kInk);
    p.setBrush(QColor(190, 190, 200));
    p.drawRect(4, 1, 7, 13);
    p.setBrush(kInk);
    p.drawRect(6, 3, 3, 9);
}

void Device(QPainter& p)
{
    p.setPen(kInk);
    p.setBrush(QColor(60, 140, 90));
    p.drawRect(3, 3, 9, 9);
}

void Letters(QPainter& p, const char* text)
{
    QFont font = p.font();
    // A size in pixels, not points, keeps the letters in proportion to the 16-pixel cell at any
    // screen resolution.
    font.setPixelSize(9);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(30, 60, 150));
    p.drawText(QRect(0, 0, kTreePictureSize, kTreePictureSize), Qt::AlignCenter, QString::fromLatin1(text));
}

void Bar(QPainter& p)
{
    p.setPen(QColor(150, 120, 0));
    p.setBrush(QColor(255, 210, 0));
    p.drawRect(1, 6, 13, 4);
}

} // namespace

QImage TreePictureStrip()
{
    // Eight cells make 128 pixels. The format has no alpha, so the white fill stands for the
    // background until the strip is cut.
    QImage strip(8 * kTreePictureSize, kTreePictureSize, QImage::Format_RGB32);
    strip.fill(Qt::white);
    QPainter p(&strip);
    // In level order: computer, host controller, root hub, port, device, interface, endpoint, pipe.
    const std::function<void(QPainter&)> pictures[] = {Computer,
                                                       Trident,
                                                       Hub,
                                                       Port,
                                                       Device,
                                                       [](QPainter& q) { Letters(q, "IF"); },
                                                       [](QPainter& q) { Letters(q, "End"); },
                                                       Bar};
    // The count must match both the list and the strip's width. Each picture draws in its own
    // coordinates, so picture 3 starts at x = 48; restore() undoes its shift, clip, pen and font.
    for (int i = 0; i < 8; ++i) {
        p.save();
        p.translate(i * kTreePictureSize, 0);
        p.setClipRect(0, 0, kTreePictureSize, kTreePictureSize);
        pictures[i](p);
        p.restore();
    }
    return strip;
}

std::vector<QIcon> TreeImageList(const QImage& strip)
{
    std::vector<QIcon> icons;
    // Only whole cells are cut: 128 pixels give eight icons, 40 would give two, and an empty strip
    // gives an empty list.
    for (int x = 0; x + kTreePictureSize <= strip.width(); x += kTreePictureSize) {
        QPixmap picture = QPixmap::fromImage(strip.copy(x, 0, kTreePictureSize, kTreePictureSize));
        // Every pure white pixel turns transparent, also inside a picture, so a drawing cannot use
        // white as a colour.
        picture.setMask(picture.createMaskFromColor(Qt::white));
        icons.emplace_back(picture);
    }
    return icons;
}

void ShowAsDeviceTree(QTreeWidget& tree)
{
    tree.setColumnCount(1);
    tree.header()->hide();
    tree.setIconSize(QSize(kTreePictureSize, kTreePictureSize));
}

QTreeWidgetItem* AddTreeNode(QTreeWidgetItem* parent, const std::string& label, std::size_t level,
                             const std::vector<QIcon>& pictures)
{
    auto* item = new QTreeWidgetItem(parent, QStringList(QString::fromStdString(label)));
    // A negative level cast to size_t becomes huge and so also ends up without a picture.
    if (level < pictures.size())
        item->setIcon(0, pictures[level]);
    return item;
}

} // namespace varnel
