// Paints the program's icon (64 pixels for the program itself, and every size of the icon theme)
// and the device-tree picture of the "USB Device Selection" bar into PNG files. Run once when
// the artwork changes; the PNGs are committed. resources/varnel.svg draws the same icon.
//   varnel_make_artwork OUTPUT_DIR   (QT_QPA_PLATFORM=offscreen works)
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

void PaintIcon(QImage& image)
{
    // A new QImage holds undefined pixels, and the corners outside the rounded tile are never
    // painted, so they must be cleared here.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // All coordinates below are on a 64-unit grid: a 256-pixel image gets a scale of 4, a 16-pixel
    // one 0.25. Only the width counts, so the image should be square.
    const double s = image.width() / 64.0;
    p.scale(s, s);
    // Rounded tile.
    QLinearGradient tile(0, 0, 0, 64);
    tile.setColorAt(0, QColor(38, 92, 160));
    tile.setColorAt(1, QColor(18, 48, 96));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    // The microcontroller: a package with pins on two sides.
    p.setBrush(QColor(220, 224, 230));
    // The pins start at y 16, 23, 30, 37 and 44. Each reaches one unit under the package, which
    // spans x 18 to 46 and is painted afterwards to cover the inner ends.
    for (int i = 0; i < 5; ++i) {
        p.drawRect(QRectF(13, 16 + i * 7, 6, 3));
        p.drawRect(QRectF(45, 16 + i * 7, 6, 3));
    }
    p.setBrush(QColor(30, 30, 34));
    p.drawRoundedRect(QRectF(18, 12, 28, 40), 3, 3);
    p.setBrush(QColor(90, 90, 96));
    p.drawEllipse(QPointF(23, 17), 2, 2);
    // A "V" on the package.
    QPainterPath v;
    v.moveTo(24, 24);
    v.lineTo(32, 44);
    v.lineTo(40, 24);
    p.setPen(QPen(QColor(255, 196, 40), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Without this the open path would be filled with the grey left over from the dot.
    p.setBrush(Qt::NoBrush);
    p.drawPath(v);
}

// One row of the tree, listed parent first. The depth indexes lastY in PaintTree, so it must stay
// below 8 and grow by at most one from row to row. The expanded flag only picks the sign in a
// depth 1 box; it hides no children.
struct Node {
    int depth;
    const char* text;
    QColor colour;
    bool expanded;
};

// Leaves its own pen and brush set on the painter, so the caller has to choose its own before
// drawing anything else.
void PaintDeviceGlyph(QPainter& p, QRectF box, const QColor& colour)
{
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(colour);
    p.drawRoundedRect(box.adjusted(1, 2, -1, -2), 2, 2);
    p.setBrush(QColor(255, 255, 255, 150));
    p.drawRect(QRectF(box.left() + 3, box.top() + 4, box.width() - 6, 3));
}

void PaintTree(QImage& image)
{
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(10);
    p.setFont(font);
    const QColor category(230, 200, 90);
    const QColor usb(70, 130, 200);
    const Node nodes[] = {
        {0, "Computer", QColor(120, 160, 200), true},
        {1, "Disk drives", category, false},
        {1, "Display adapters", category, false},
        {1, "Keyboards", category, false},
        {1, "Mice and pointers", category, false},
        {1, "Network adapters", category, false},
        {1, "Ports (COM & LPT)", category, false},
        {1, "Sound devices", category, false},
        {1, "System devices", category, false},
        {1, "USB controllers", category, true},
        {2, "Host controller", usb, true},
        {3, "Root hub", usb, true},
        {4, "Generic hub", usb, true},
        {5, "Vexa-0 board", QColor(220, 120, 40), false},
        {5, "Vexa-1 board", QColor(220, 120, 40), false},
        {4, "Card reader", usb, false},
        {4, "Keyboard", usb, false},
        {3, "Root hub", usb, false},
        {1, "Storage volumes", category, false},
    };
    // The 19 rows of 17 pixels from y 8 end at 331, inside the 340-pixel image made in main; more
    // rows need a taller one.
    constexpr int kRow = 17;
    constexpr int kIndent = 14;
    constexpr int kTop = 8;
    int y = kTop;
    int lastY[8] = {};
    for (const Node& node : nodes) {
        const int x = 6 + node.depth * kIndent;
        // Dotted connector to the parent.
        if (node.depth > 0) {
            p.setPen(QPen(QColor(150, 150, 150), 1, Qt::DotLine));
            // The line drops from under the parent's glyph. For "Host controller" at depth 2, px
            // is 26 and x is 34, and the line runs from y 173, 12 below its parent's top, to 186.
            const int px = 6 + (node.depth - 1) * kIndent + 6;
            p.drawLine(px, lastY[node.depth - 1] + 12, px, y + 8);
            p.drawLine(px, y + 8, x, y + 8);
        }
        // Expand box for categories.
        if (node.depth == 1) {
            p.setPen(QPen(QColor(120, 120, 120), 1));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(x - 10, y + 4, 8, 8));
            p.drawLine(x - 8, y + 8, x - 4, y + 8);
            // The upright stroke turns the minus of an expanded row into the plus of a collapsed
            // one.
            if (!node.expanded)
                p.drawLine(x - 6, y + 6, x - 6, y + 10);
        }
        PaintDeviceGlyph(p, QRectF(x, y, 14, 16), node.colour);
        p.setPen(Qt::black);
        p.drawText(QPointF(x + 18, y + 12), QString::fromLatin1(node.text));
        // Later rows one level deeper hang from this row until another at the same depth replaces
        // it.
        lastY[node.depth] = y;
        y += kRow;
    }
    p.setPen(QColor(160, 160, 160));
    // The last glyph left a translucent white brush, which would otherwise wash over the whole
    // picture.
    p.setBrush(Qt::NoBrush);
    // The half-pixel offset centres the line on the pixels, so antialiasing does not smear it over
    // two.
    p.drawRect(QRectF(0.5, 0.5, image.width() - 1, image.height() - 1));
}

} // namespace

int main(int argc, char** argv)
{
    // Qt needs the application object before fonts can be used, as PaintTree does.
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: varnel_make_artwork OUTPUT_DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QImage icon(64, 64, QImage::Format_ARGB32_Premultiplied);
    PaintIcon(icon);
    QImage large(256, 256, QImage::Format_ARGB32_Premultiplied);
    PaintIcon(large);
    QImage tree(214, 340, QImage::Format_ARGB32_Premultiplied);
    PaintTree(tree);
    // The first failed save skips those after it. Saving creates no folders, so OUTPUT_DIR must
    // already exist.
    bool ok = icon.save(out.filePath(QStringLiteral("varnel.png"))) &&
              large.save(out.filePath(QStringLiteral("varnel-256.png"))) &&
              tree.save(out.filePath(QStringLiteral("devtree.png")));
    // The other sizes of the icon theme (64 and 256 are above).
    for (const int size : {16, 32, 48, 128}) {
        QImage sized(size, size, QImage::Format_ARGB32_Premultiplied);
        PaintIcon(sized);
        ok = ok && sized.save(out.filePath(QStringLiteral("varnel-%1.png").arg(size)));
    }
    // Exit code 1 means a picture could not be saved; 2 above means the folder argument was left
    // out.
    return ok ? 0 : 1;
}
