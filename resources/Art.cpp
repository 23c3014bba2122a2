// The pictures of Tarnwick Client, drawn with QPainter on a small design grid (20 units for
// the toolbar, 16 for tree and small list pictures, 32 for large list pictures). An icon
// engine renders them at the size and device pixel ratio asked for, so nothing is scaled
// from a bitmap and high-DPI screens get sharp edges.
#include "resources/Art.h"

#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace art {
namespace {

// Drawing context: the painter, already scaled to the design grid, and the outline width
// in grid units (thinner on the large grid so outlines stay about one pixel).
struct Ctx {
    // This is a reference, so the painter must outlive the context. render builds both as locals
    // and they end together, so a drawing function must not keep the context after it returns.
    QPainter& p;
    // The painter's scale applies to this width too. A line of 1.0 on the 16 grid is one pixel in
    // a 16-pixel image and two pixels in a 32-pixel one.
    qreal line = 1.0;
};

using DrawFn = void (*)(Ctx&);

namespace colour {
// The palette has its own namespace because some colours share a name with a drawing function
// below: folder, globe and page are each both.
const QColor outline(58, 58, 64);
const QColor folder(246, 200, 82);
const QColor folderBack(226, 170, 50);
const QColor folderEdge(150, 104, 20);
const QColor globe(44, 122, 214);
const QColor globeLight(150, 200, 255);
const QColor globeEdge(20, 70, 140);
const QColor land(64, 170, 80);
const QColor green(46, 160, 68);
const QColor greenEdge(24, 100, 40);
const QColor blue(44, 110, 214);
const QColor blueEdge(20, 60, 140);
const QColor red(222, 52, 42);
const QColor redEdge(140, 20, 16);
const QColor page(255, 255, 255);
const QColor pageEdge(96, 96, 104);
const QColor fold(222, 222, 228);
const QColor ink(70, 74, 84);
const QColor metal(196, 202, 210);
const QColor metalEdge(96, 102, 112);
const QColor orange(244, 160, 40);
}  // namespace colour

// A negative width means "use the context's line". Zero can't serve as that marker, because Qt
// takes a pen of width 0 as a cosmetic line, one pixel wide at any scale.
QPen pen(const Ctx& c, const QColor& colour, qreal width = -1) {
    QPen result(colour, width < 0 ? c.line : width);
    result.setJoinStyle(Qt::RoundJoin);
    result.setCapStyle(Qt::RoundCap);
    return result;
}

// The pen and brush stay set on the painter afterwards, so code that draws next has to set both
// itself. The outline is centred on the path, so half its width falls outside the shape; boxes
// near the edge of the grid need that margin.
void fillOutline(Ctx& c, const QPainterPath& path, const QColor& fill, const QColor& edge) {
    c.p.setPen(pen(c, edge));
    c.p.setBrush(fill);
    c.p.drawPath(path);
}

// A closed folder in the box, tab on the upper left.
void folder(Ctx& c, const QRectF& box) {
    // For the 14 by 11 box in drawUpDir, tabW is 5.88 and tabH is 1.76. The tab's right edge moves
    // tabH across and tabH down, so it slopes at 45 degrees whatever the proportions of the box.
    const qreal tabW = box.width() * 0.42, tabH = box.height() * 0.16;
    QPainterPath back;
    back.moveTo(box.left(), box.top());
    back.lineTo(box.left() + tabW, box.top());
    back.lineTo(box.left() + tabW + tabH, box.top() + tabH);
    back.lineTo(box.right(), box.top() + tabH);
    back.lineTo(box.right(), box.bottom());
    back.lineTo(box.left(), box.bottom());
    back.closeSubpath();
    fillOutline(c, back, colour::folderBack, colour::folderEdge);
    QPainterPath front;
    // The front starts two tab heights down and is painted over the back, which leaves the tab and
    // a strip one tabH high showing above it.
    front.addRect(QRectF(box.left(), box.top() + tabH * 2, box.width(), box.height() - tabH * 2));
    fillOutline(c, front, colour::folder, colour::folderEdge);
}

// An open folder: the back and a front flap tilted towards the viewer.
void openFolder(Ctx& c, const QRectF& box) {
    const qreal tabW = box.width() * 0.4, tabH = box.height() * 0.16;
    QPainterPath back;
    back.moveTo(box.left(), box.bottom());
    back.lineTo(box.left(), box.top());
    back.lineTo(box.left() + tabW, box.top());
    back.lineTo(box.left() + tabW + tabH, box.top() + tabH);
    back.lineTo(box.right() - box.width() * 0.08, box.top() + tabH);
    back.lineTo(box.right() - box.width() * 0.08, box.top() + box.height() * 0.4);
    // This edge cuts diagonally across the folder, but the flap drawn next covers it. The flap's
    // left side starts at the same bottom corner and lies further left at each height above it, so
    // moving either shape's corners can bring the diagonal into view.
    back.lineTo(box.left(), box.bottom());
    fillOutline(c, back, colour::folderBack, colour::folderEdge);
    QPainterPath front;
    front.moveTo(box.left(), box.bottom());
    front.lineTo(box.left() + box.width() * 0.2, box.top() + box.height() * 0.4);
    front.lineTo(box.right(), box.top() + box.height() * 0.4);
    front.lineTo(box.right() - box.width() * 0.2, box.bottom());
    front.closeSubpath();
    fillOutline(c, front, colour::folder, colour::folderEdge);
}

// A globe: sea, two land masses, a meridian and the equator.
void globe(Ctx& c, const QPointF& centre, qreal r) {
    c.p.setPen(Qt::NoPen);
    // The gradient is centred up and to the left of the globe's middle, which puts the highlight
    // there. The far rim is about 1.5 r from that point, beyond the 1.4 r radius, so it gets the
    // plain globe colour.
    QRadialGradient sea(centre - QPointF(r * 0.35, r * 0.35), r * 1.4);
    sea.setColorAt(0, colour::globeLight);
    sea.setColorAt(1, colour::globe);
    c.p.setBrush(sea);
    c.p.drawEllipse(centre, r, r);

    // The clip keeps the land inside the sea: the second land mass has a corner at (0.6 r, 0.9 r),
    // about 1.08 r from the centre. The matching restore must stay, since drawApp paints a folder
    // and arrows after its globe and they would be clipped to the circle as well.
    c.p.save();
    QPainterPath clip;
    clip.addEllipse(centre, r, r);
    c.p.setClipPath(clip);
    c.p.setBrush(colour::land);
    QPainterPath landA;
    landA.moveTo(centre + QPointF(-r * 0.9, -r * 0.2));
    landA.cubicTo(centre + QPointF(-r * 0.5, -r * 0.9), centre + QPointF(0, -r * 0.6), centre + QPointF(-r * 0.1, -r * 0.1));
    landA.cubicTo(centre + QPointF(-r * 0.2, r * 0.3), centre + QPointF(-r * 0.6, r * 0.2), centre + QPointF(-r * 0.9, -r * 0.2));
    c.p.drawPath(landA);
    QPainterPath landB;
    landB.moveTo(centre + QPointF(r * 0.2, r * 0.15));
    landB.cubicTo(centre + QPointF(r * 0.7, 0), centre + QPointF(r, r * 0.4), centre + QPointF(r * 0.6, r * 0.9));
    landB.cubicTo(centre + QPointF(r * 0.3, r * 0.8), centre + QPointF(r * 0.1, r * 0.5), centre + QPointF(r * 0.2, r * 0.15));
    c.p.drawPath(landB);
    c.p.restore();

    c.p.setBrush(Qt::NoBrush);
    // A copy is needed because the palette colours are const. The alpha of 200 lets a little sea
    // and land show through the lines.
    QColor grid = colour::globeLight;
    grid.setAlpha(200);
    c.p.setPen(pen(c, grid, c.line * 0.6));
    c.p.drawEllipse(centre, r * 0.42, r);
    c.p.drawLine(centre - QPointF(r, 0), centre + QPointF(r, 0));
    // The rim comes last so that it covers the edge of the land and the ends of the grid lines.
    c.p.setPen(pen(c, colour::globeEdge));
    c.p.drawEllipse(centre, r, r);
}

// A page with a folded upper right corner; returns the writable area.
QRectF page(Ctx& c, const QRectF& box) {
    // The fold is sized from the shorter side, so it stays square on a tall page. In drawRename
    // the box is 11 by 16.5, so f is 3.3.
    const qreal f = std::min(box.width(), box.height()) * 0.3;
    QPainterPath sheet;
    sheet.moveTo(box.topLeft());
    sheet.lineTo(box.right() - f, box.top());
    sheet.lineTo(box.right(), box.top() + f);
    sheet.lineTo(box.bottomRight());
    sheet.lineTo(box.bottomLeft());
    sheet.closeSubpath();
    fillOutline(c, sheet, colour::page, colour::pageEdge);
    QPainterPath corner;
    corner.moveTo(box.right() - f, box.top());
    corner.lineTo(box.right() - f, box.top() + f);
    corner.lineTo(box.right(), box.top() + f);
    corner.closeSubpath();
    fillOutline(c, corner, colour::fold, colour::pageEdge);
    // The top inset includes the fold, so full-width lines never run into it. For drawRename's box
    // the result runs from x 4.48 to 11.52 and from y 6.12 to 16.35.
    return box.adjusted(box.width() * 0.18, f + box.height() * 0.08, -box.width() * 0.18, -box.height() * 0.1);
}

// A thick arrow, pointing down when down is true, inside the box.
void arrow(Ctx& c, const QRectF& box, bool down, const QColor& fill, const QColor& edge) {
    // The head takes half the height and the full width of the box, the shaft 38 percent of the
    // width. In the 13 by 14.5 box of drawDownload the head is 7.25 high and the shaft 4.94 wide.
    // The two point lists below are the same shape mirrored top to bottom.
    const qreal headH = box.height() * 0.5;
    const qreal shaftW = box.width() * 0.38;
    const qreal cx = box.center().x();
    QPolygonF poly;
    if (down) {
        poly << QPointF(cx - shaftW / 2, box.top()) << QPointF(cx + shaftW / 2, box.top())
             << QPointF(cx + shaftW / 2, box.bottom() - headH) << QPointF(box.right(), box.bottom() - headH)
             << QPointF(cx, box.bottom()) << QPointF(box.left(), box.bottom() - headH)
             << QPointF(cx - shaftW / 2, box.bottom() - headH);
    } else {
        poly << QPointF(cx - shaftW / 2, box.bottom()) << QPointF(cx + shaftW / 2, box.bottom())
             << QPointF(cx + shaftW / 2, box.top() + headH) << QPointF(box.right(), box.top() + headH)
             << QPointF(cx, box.top()) << QPointF(box.left(), box.top() + headH)
             << QPointF(cx - shaftW / 2, box.top() + headH);
    }
    QPainterPath path;
    path.addPolygon(poly);
    // addPolygon leaves the outline open after the last point. Without this call the fill would
    // look right, but the stroke would miss the edge back to the first point.
    path.closeSubpath();
    QLinearGradient shade(box.topLeft(), box.topRight());
    shade.setColorAt(0, fill.lighter(125));
    shade.setColorAt(1, fill);
    c.p.setPen(pen(c, edge));
    c.p.setBrush(shade);
    c.p.drawPath(path);
}

void square(Ctx& c, const QRectF& r) {
    c.p.setPen(pen(c, colour::blueEdge));
    c.p.setBrush(colour::blue);
    c.p.drawRect(r);
}

void textLine(Ctx& c, QPointF from, qreal length, const QColor& colour = colour::ink) {
    // The round caps add half the pen width at each end. With a line of 1.0, a length of 3
    // therefore covers about 4.2 units, which matters when text sits close to a neighbouring
    // shape.
    c.p.setPen(pen(c, colour, c.line * 1.2));
    c.p.drawLine(from, from + QPointF(length, 0));
}

// ---- toolbar pictures (20 grid) ----

void drawConnect(Ctx& c) {
    // The cable leaves the plug to the left and bends down.
    QPainterPath cable;
    // The parts are painted from back to front. The cable starts at x 7, inside the body, and the
    // prongs start at x 13, half a unit inside the body's right edge at 13.5, so the body painted
    // last hides both joints.
    cable.moveTo(7, 10);
    cable.cubicTo(3, 10, 2.5, 13, 2.5, 18.5);
    c.p.setBrush(Qt::NoBrush);
    c.p.setPen(pen(c, colour::outline, 2.2));
    c.p.drawPath(cable);
    // Prongs.
    QPainterPath prongs;
    prongs.addRoundedRect(QRectF(13, 6.5, 5.5, 2), 0.6, 0.6);
    prongs.addRoundedRect(QRectF(13, 11.5, 5.5, 2), 0.6, 0.6);
    fillOutline(c, prongs, colour::metal, colour::metalEdge);
    // Body.
    QPainterPath body;
    body.moveTo(13.5, 4);
    body.lineTo(13.5, 16);
    body.lineTo(9.5, 16);
    body.cubicTo(7.5, 16, 6.5, 13, 6.5, 10);
    body.cubicTo(6.5, 7, 7.5, 4, 9.5, 4);
    body.closeSubpath();
    QLinearGradient shade(QPointF(0, 4), QPointF(0, 16));
    shade.setColorAt(0, colour::blue.lighter(140));
    shade.setColorAt(1, colour::blue);
    c.p.setPen(pen(c, colour::blueEdge));
    c.p.setBrush(shade);
    c.p.drawPath(body);
}

void drawUpDir(Ctx& c) {
    folder(c, QRectF(1.5, 5.5, 14, 11));
    arrow(c, QRectF(10.5, 2.5, 8, 12), false, colour::green, colour::greenEdge);
}

void drawDownload(Ctx& c) {
    arrow(c, QRectF(3.5, 1.5, 13, 14.5), true, colour::blue, colour::blueEdge);
    // The bar is 2 units thick around y 18.5, so its top is at 17.5. The arrow's box ends at 16,
    // which leaves a visible gap between them.
    c.p.setPen(pen(c, colour::outline, 2));
    c.p.drawLine(QPointF(3.5, 18.5), QPointF(16.5, 18.5));
}

void drawUpload(Ctx& c) {
    arrow(c, QRectF(3.5, 1.5, 13, 14.5), false, colour::green, colour::greenEdge);
    c.p.setPen(pen(c, colour::outline, 2));
    c.p.drawLine(QPointF(3.5, 18.5), QPointF(16.5, 18.5));
}

void drawCreateDir(Ctx& c) {
    folder(c, QRectF(1.5, 6.5, 14, 11));
    // A pushpin stuck into the folder's upper right corner.
    c.p.setPen(pen(c, colour::metalEdge, 1.4));
    // The needle must be painted before the head. Its upper end is about 2.2 units from the head's
    // centre, inside the radius of 3, so the head covers it and the two look joined.
    c.p.drawLine(QPointF(14.5, 7), QPointF(12, 11));
    c.p.setPen(pen(c, colour::redEdge));
    c.p.setBrush(colour::red);
    QPainterPath head;
    head.addEllipse(QPointF(15.5, 5), 3, 3);
    c.p.drawPath(head);
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(QColor(255, 190, 180));
    c.p.drawEllipse(QPointF(14.6, 4.1), 0.9, 0.9);
}

void drawDelete(Ctx& c) {
    QPainterPath cross;
    cross.moveTo(4.5, 4.5);
    cross.lineTo(15.5, 15.5);
    cross.moveTo(15.5, 4.5);
    cross.lineTo(4.5, 15.5);
    c.p.setBrush(Qt::NoBrush);
    // The same path is stroked twice, 5 wide in the dark colour and then 3.2 wide in red, which
    // leaves a dark rim of 0.9 on each side. Both bars are in one path so that no rim crosses the
    // middle.
    c.p.setPen(pen(c, colour::redEdge, 5));
    c.p.drawPath(cross);
    c.p.setPen(pen(c, colour::red, 3.2));
    c.p.drawPath(cross);
}

// The pencil is built along the x axis with its tip at the origin, then moved and turned into
// place. length counts tip, body and rubber together and must exceed 2.1 times width, or the
// body's width turns negative. drawRename's 13 by 3.4 gives a tip of 4.42, a body of 5.86 and a
// rubber of 2.72.
void pencil(Ctx& c, QPointF tip, qreal angleDeg, qreal length, qreal width) {
    c.p.save();
    c.p.translate(tip);
    c.p.rotate(angleDeg);
    const qreal tipLen = width * 1.3;
    QPainterPath point;
    point.moveTo(0, 0);
    point.lineTo(tipLen, -width / 2);
    point.lineTo(tipLen, width / 2);
    point.closeSubpath();
    fillOutline(c, point, QColor(240, 214, 170), colour::outline);
    QPainterPath lead;
    lead.moveTo(0, 0);
    lead.lineTo(tipLen * 0.4, -width * 0.16);
    lead.lineTo(tipLen * 0.4, width * 0.16);
    lead.closeSubpath();
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(colour::outline);
    c.p.drawPath(lead);
    QPainterPath body;
    body.addRect(QRectF(tipLen, -width / 2, length - tipLen - width * 0.8, width));
    fillOutline(c, body, colour::orange, colour::outline);
    QPainterPath rubber;
    rubber.addRect(QRectF(length - width * 0.8, -width / 2, width * 0.8, width));
    fillOutline(c, rubber, QColor(236, 120, 140), colour::outline);
    c.p.restore();
}

void drawRename(Ctx& c) {
    const QRectF text = page(c, QRectF(2.5, 1.5, 11, 16.5));
    // The last line is cut to 3.5 units to leave room for the pencil, whose tip rests at (8.5,
    // 16.5). Qt turns clockwise for positive angles, so -45 sends the pencil up and to the right.
    for (int i = 0; i < 4; ++i) textLine(c, QPointF(text.left(), text.top() + i * 2.6), i == 3 ? 3.5 : text.width());
    pencil(c, QPointF(8.5, 16.5), -45, 13, 3.4);
}

void drawLargeIcons(Ctx& c) {
    // The second square starts at 11 and ends at 17.5, so the group keeps a margin of 2.5 on all
    // sides of the 20 grid.
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 2; ++col) square(c, QRectF(2.5 + col * 8.5, 2.5 + row * 8.5, 6.5, 6.5));
}

void drawSmallIcons(Ctx& c) {
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 2; ++col) {
            const QPointF at(1.5 + col * 9, 3.5 + row * 5);
            square(c, QRectF(at, QSizeF(3, 3)));
            textLine(c, at + QPointF(4.5, 1.5), 3);
        }
}

void drawListView(Ctx& c) {
    for (int col = 0; col < 2; ++col)
        for (int row = 0; row < 4; ++row) {
            const QPointF at(1.5 + col * 9, 2 + row * 4.3);
            square(c, QRectF(at, QSizeF(2.5, 2.5)));
            // Lines in the first column are shorter because the second column's squares begin at x
            // 10.5. They run from 5.5 to 9, or about 9.6 with the round cap.
            textLine(c, at + QPointF(4, 1.25), col == 0 ? 3.5 : 4.5);
        }
}

void drawDetails(Ctx& c) {
    c.p.setPen(pen(c, colour::blueEdge));
    c.p.setBrush(colour::globeLight);
    c.p.drawRect(QRectF(1.5, 2.5, 17, 3));
    for (int row = 0; row < 4; ++row) {
        // y is the middle of a row: the square extends one unit above and below it and both text
        // lines lie on it. The rows fall at 8, 11.2, 14.4 and 17.6.
        const qreal y = 8 + row * 3.2;
        square(c, QRectF(1.5, y - 1, 2, 2));
        textLine(c, QPointF(5, y), 6);
        textLine(c, QPointF(13, y), 5);
    }
}

void drawOptions(Ctx& c) {
    // A screwdriver under a wrench.
    c.p.setBrush(Qt::NoBrush);
    c.p.setPen(pen(c, colour::metalEdge, 2.6));
    c.p.drawLine(QPointF(4, 4), QPointF(11, 11));
    c.p.setPen(pen(c, colour::metal, 1.2));
    c.p.drawLine(QPointF(4, 4), QPointF(11, 11));
    c.p.setPen(pen(c, colour::redEdge, 4.6));
    c.p.drawLine(QPointF(11.5, 11.5), QPointF(16.5, 16.5));
    c.p.setPen(pen(c, colour::red, 3));
    c.p.drawLine(QPointF(11.5, 11.5), QPointF(16.5, 16.5));

    // The wrench: handle from lower left to the open head at the upper right.
    QPainterPath wrench;
    wrench.addEllipse(QPointF(14, 6), 4.2, 4.2);
    QPainterPath handle;
    handle.moveTo(11.6, 7.1);
    handle.lineTo(2.7, 16);
    handle.lineTo(4, 17.3);
    handle.lineTo(12.9, 8.4);
    handle.closeSubpath();
    // Uniting head and handle gives one path with one outline. Drawn as two shapes, they would
    // show a seam where they overlap.
    wrench = wrench.united(handle);
    QPainterPath jaw;
    jaw.moveTo(14, 6);
    jaw.lineTo(19.5, 0.5);
    // The jaw reaches past the head, and even past the grid at x 21, so that subtracting it opens
    // the head fully instead of leaving a thin bridge of metal at the rim.
    jaw.lineTo(21, 3);
    jaw.lineTo(16.2, 7.8);
    jaw.closeSubpath();
    QPainterPath bore;
    bore.addEllipse(QPointF(14.2, 5.8), 1.9, 1.9);
    wrench = wrench.subtracted(jaw.united(bore));
    fillOutline(c, wrench, colour::metal, colour::metalEdge);
}

void drawHelp(Ctx& c) {
    page(c, QRectF(3, 1.5, 14, 17));
    QPainterPath q;
    q.moveTo(7.6, 7.6);
    q.cubicTo(7.6, 5, 12.6, 4.6, 12.6, 7.6);
    q.cubicTo(12.6, 9.6, 10.1, 9.6, 10.1, 12.2);
    // Qt fills open paths too, and page has left the fold's grey brush set. Without this the curve
    // of the question mark would be filled in.
    c.p.setBrush(Qt::NoBrush);
    c.p.setPen(pen(c, colour::blue, 2.1));
    c.p.drawPath(q);
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(colour::blue);
    c.p.drawEllipse(QPointF(10.1, 15.2), 1.25, 1.25);
}

// A red octagon with a white bar: the sign people read as "stop" at a glance.
void drawStop(Ctx& c) {
    QPolygonF octagon;
    for (int i = 0; i < 8; ++i) {
        // Starting at 22.5 degrees gives the octagon flat sides at the top, bottom, left and
        // right; starting at 0 would stand it on a corner. The first corner is at about (17.9,
        // 13.3).
        const qreal angle = (22.5 + 45.0 * i) * 3.14159265358979 / 180.0;
        octagon << QPointF(10 + 8.6 * std::cos(angle), 10 + 8.6 * std::sin(angle));
    }
    QPainterPath sign;
    sign.addPolygon(octagon);
    sign.closeSubpath();
    fillOutline(c, sign, colour::red, colour::redEdge);
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(colour::page);
    c.p.drawRoundedRect(QRectF(5, 8.6, 10, 2.8), 0.8, 0.8);
}

// The order must follow the ToolPicture values, because pick uses the number minus one as the
// index: Delete is 6 and finds drawDelete at index 5. A picture added to the enum needs its entry
// here and a higher ToolPictureCount; a missing entry would be a null function pointer.
constexpr DrawFn toolDrawings[ToolPictureCount] = {
    drawConnect, drawUpDir,      drawDownload,   drawUpload,   drawCreateDir, drawDelete, drawRename,
    drawLargeIcons, drawSmallIcons, drawListView, drawDetails, drawOptions,   drawHelp,   drawStop,
};

// ---- tree and list pictures (16 grid) ----

void drawServer(Ctx& c) { globe(c, QPointF(8, 8), 6.5); }

// This drawing serves both the tree's closed folder and the list's folder, so a change here shows
// in both places.
void drawFolderGlobe(Ctx& c) {
    folder(c, QRectF(0.5, 2.5, 13, 10.5));
    globe(c, QPointF(11.5, 11.5), 3.8);
}

void drawOpenFolderGlobe(Ctx& c) {
    openFolder(c, QRectF(0.5, 2.5, 14, 10.5));
    globe(c, QPointF(11.5, 11.5), 3.8);
}

void drawBinaryFile(Ctx& c) {
    const QRectF area = page(c, QRectF(2.5, 0.5, 11, 15));
    c.p.setBrush(Qt::NoBrush);
    c.p.setPen(pen(c, colour::blueEdge, c.line * 1.2));
    // The area inside this page is 7.04 by 9, so h is 5.58 and the two figures, a 0 and a 1, run
    // from about y 6.7 to 12.3, centred in height.
    const qreal h = area.height() * 0.62, top = area.center().y() - h / 2;
    c.p.drawEllipse(QRectF(area.left(), top, area.width() * 0.38, h));
    const qreal x1 = area.left() + area.width() * 0.78;
    c.p.drawLine(QPointF(x1, top), QPointF(x1, top + h));
    c.p.drawLine(QPointF(x1, top), QPointF(x1 - area.width() * 0.2, top + h * 0.22));
}

void drawTextFile(Ctx& c) {
    const QRectF area = page(c, QRectF(2.5, 0.5, 11, 15));
    // Five lines have four gaps between them. Dividing by 4.2 instead of 4 keeps the last line
    // just inside the area: the step is about 2.14, which puts it at y 13.57 with the bottom at
    // 14.
    const qreal step = area.height() / 4.2;
    for (int i = 0; i < 5; ++i)
        textLine(c, QPointF(area.left(), area.top() + i * step), i % 2 ? area.width() * 0.7 : area.width());
}

// A chip with pins: something the server lists that holds no data to fetch.
void drawSpecial(Ctx& c) {
    c.p.setPen(pen(c, colour::metalEdge));
    for (int i = 0; i < 3; ++i) {
        const qreal y = 5 + i * 3;
        c.p.drawLine(QPointF(1, y), QPointF(3.5, y));
        c.p.drawLine(QPointF(12.5, y), QPointF(15, y));
    }
    QPainterPath body;
    body.addRoundedRect(QRectF(3.5, 2.5, 9, 11), 1.2, 1.2);
    fillOutline(c, body, colour::metal, colour::metalEdge);
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(colour::orange);
    c.p.drawEllipse(QPointF(8, 8), 1.8, 1.8);
}

constexpr DrawFn treeDrawings[TreePictureCount] = {drawServer, drawFolderGlobe, drawOpenFolderGlobe};
constexpr DrawFn listDrawings[ListPictureCount] = {drawFolderGlobe, drawBinaryFile, drawTextFile, drawSpecial};

// ---- padlocks (16 grid) ----

void padlock(Ctx& c, bool closed) {
    QPainterPath shackle;
    const qreal lift = closed ? 0 : 2.5;
    shackle.moveTo(4.5, 8 - lift);
    shackle.lineTo(4.5, 5 - lift);
    // In Qt's angles 180 is the left middle of the rectangle, exactly where the leg above ends, so
    // no joining line is added. The negative sweep runs clockwise over the top to the right side;
    // a positive one would make the shackle sag downwards.
    shackle.arcTo(QRectF(4.5, 1.5 - lift, 7, 7), 180, -180);
    shackle.lineTo(11.5, closed ? 8 : 4);
    c.p.setBrush(Qt::NoBrush);
    c.p.setPen(pen(c, colour::metalEdge, 2.2));
    c.p.drawPath(shackle);
    c.p.setPen(pen(c, colour::metal, 1.0));
    c.p.drawPath(shackle);
    QPainterPath body;
    body.addRoundedRect(QRectF(2.5, 7.5, 11, 7.5), 1.2, 1.2);
    QLinearGradient shade(QPointF(0, 7.5), QPointF(0, 15));
    const QColor fill = closed ? QColor(236, 180, 40) : QColor(170, 170, 176);
    shade.setColorAt(0, fill.lighter(130));
    shade.setColorAt(1, fill);
    c.p.setPen(pen(c, closed ? colour::folderEdge : colour::metalEdge));
    c.p.setBrush(shade);
    c.p.drawPath(body);
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(colour::outline);
    c.p.drawEllipse(QPointF(8, 10.6), 1.2, 1.2);
    c.p.drawRect(QRectF(7.5, 10.6, 1, 2.6));
}

void drawLockClosed(Ctx& c) { padlock(c, true); }
void drawLockOpen(Ctx& c) { padlock(c, false); }

// ---- message box pictures (32 grid) ----

void disc(Ctx& c, const QColor& fill, const QColor& edge) {
    // As in globe, an off-centre gradient puts the light at the upper left. The disc spans 2 to 30
    // on the 32 grid, which leaves room for its outline.
    QRadialGradient shade(QPointF(12, 10), 20);
    shade.setColorAt(0, fill.lighter(140));
    shade.setColorAt(1, fill);
    c.p.setPen(pen(c, edge));
    c.p.setBrush(shade);
    c.p.drawEllipse(QPointF(16, 16), 14, 14);
}

void drawInformation(Ctx& c) {
    disc(c, colour::blue, colour::blueEdge);
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(colour::page);
    c.p.drawEllipse(QPointF(16, 9.5), 2.2, 2.2);
    c.p.drawRoundedRect(QRectF(14, 13.5, 4, 11), 1, 1);
}

void drawQuestion(Ctx& c) {
    disc(c, colour::blue, colour::blueEdge);
    QPainterPath q;
    q.moveTo(11.2, 12);
    q.cubicTo(11.2, 6.5, 20.8, 6.5, 20.8, 12);
    q.cubicTo(20.8, 15.6, 16, 15.4, 16, 19.4);
    c.p.setBrush(Qt::NoBrush);
    c.p.setPen(QPen(colour::page, 3.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    c.p.drawPath(q);
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(colour::page);
    c.p.drawEllipse(QPointF(16, 24.2), 2.1, 2.1);
}

void drawWarning(Ctx& c) {
    QPainterPath triangle;
    triangle.moveTo(16, 2.5);
    triangle.lineTo(30, 28.5);
    triangle.lineTo(2, 28.5);
    triangle.closeSubpath();
    QLinearGradient shade(QPointF(0, 2.5), QPointF(0, 28.5));
    shade.setColorAt(0, QColor(255, 226, 92));
    shade.setColorAt(1, colour::orange);
    c.p.setPen(QPen(colour::folderEdge, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    c.p.setBrush(shade);
    c.p.drawPath(triangle);
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(colour::outline);
    QPainterPath bar;
    // The bar tapers from 3.2 units wide at the top to 1.8 at the bottom.
    bar.moveTo(14.4, 10);
    bar.lineTo(17.6, 10);
    bar.lineTo(16.9, 20.5);
    bar.lineTo(15.1, 20.5);
    bar.closeSubpath();
    c.p.drawPath(bar);
    c.p.drawEllipse(QPointF(16, 24.4), 1.9, 1.9);
}

// ---- the program's picture (64 grid) ----

void drawApp(Ctx& c) {
    // The globe goes first because the folder and both arrows overlap its lower part. The arrows
    // stand side by side with a gap of 2 units between their boxes.
    globe(c, QPointF(34, 23), 20);
    folder(c, QRectF(4.5, 34.5, 32, 24));
    arrow(c, QRectF(40.5, 37.5, 10, 24), true, colour::blue, colour::blueEdge);
    arrow(c, QRectF(52.5, 37.5, 10, 24), false, colour::green, colour::greenEdge);
}

QImage render(DrawFn draw, qreal grid, qreal line, QSize pixels) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without this the pixels outside the drawing
    // would be garbage.
    image.fill(Qt::transparent);
    // A QPainter can't start on an image without pixels, so an empty size returns before one is
    // made.
    if (pixels.isEmpty()) return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // This maps the square from (0, 0) to (grid, grid) onto the whole image. Width and height
    // scale separately, so a size that isn't square stretches the picture instead of adding
    // margins.
    painter.scale(pixels.width() / grid, pixels.height() / grid);
    Ctx ctx{painter, line};
    draw(ctx);
    return image;
}

// Renders a picture on demand at the requested size and scale, cached per size and mode.
class PaintedIconEngine : public QIconEngine {
public:
    PaintedIconEngine(DrawFn draw, qreal grid, qreal line, bool greyAtRest)
        : m_draw(draw), m_grid(grid), m_line(line), m_greyAtRest(greyAtRest) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // The rectangle is in logical units, while scaledPixmap wants device pixels. On a screen
        // with ratio 2, a 20 by 20 rectangle asks for a 40 by 40 pixmap and draws it back into the
        // 20 by 20 area.
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size() * scale, mode, state, scale));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    // size is in device pixels (QIcon::pixmap has applied the scale already).
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        const QSize pixels = size;
        const quint64 key = (quint64(pixels.width()) << 32) | (quint64(pixels.height()) << 8) | quint64(mode);
        auto it = m_cache.constFind(key);
        if (it != m_cache.constEnd()) return *it;
        QImage image = render(m_draw, m_grid, m_line, pixels);
        if (mode == QIcon::Disabled) {
            // Disabled icons turn grey whatever m_greyAtRest says, and are then redrawn at 45
            // percent opacity onto a clear image.
            image = toGrey(image);
            QImage faded(image.size(), QImage::Format_ARGB32_Premultiplied);
            faded.fill(Qt::transparent);
            QPainter p(&faded);
            p.setOpacity(0.45);
            p.drawImage(0, 0, image);
            // Painting has to finish before the image is copied out of faded.
            p.end();
            image = faded;
        } else if (mode == QIcon::Normal && m_greyAtRest) {
            // Only Normal mode is greyed, and only for engines created with greyAtRest. Active and
            // Selected fall through both branches and keep their colours.
            image = toGrey(image);
        }
        QPixmap pixmap = QPixmap::fromImage(image);
        pixmap.setDevicePixelRatio(scale);
        // This bounds the memory used when many sizes are requested. The cache grows to 33
        // entries, and the next new picture empties it completely; anything dropped is simply
        // rendered again when needed.
        if (m_cache.size() > 32) m_cache.clear();
        m_cache.insert(key, pixmap);
        return pixmap;
    }
    // The drawing has no largest size, so whatever is asked for is granted. availableSizes names
    // just the design size.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        return {QSize(int(m_grid), int(m_grid))};
    }
    QString key() const override { return QStringLiteral("TarnwickPainted"); }
    // The copy gets the same drawing settings but starts with an empty cache.
    QIconEngine* clone() const override { return new PaintedIconEngine(m_draw, m_grid, m_line, m_greyAtRest); }

private:
    DrawFn m_draw;
    qreal m_grid, m_line;
    bool m_greyAtRest;
    QHash<quint64, QPixmap> m_cache;
};

DrawFn pick(const DrawFn* table, int count, int picture) {
    // Numbers out of range are clamped, not rejected: 0 or less gives the first picture, and
    // anything above count gives the last.
    return table[std::clamp(picture, 1, count) - 1];
}

}  // namespace

QImage toGrey(const QImage& image) {
    // The work is done on plain ARGB because premultiplied channels are already darkened by their
    // alpha, which would make the soft edges come out too dark. The input image isn't changed.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb px = line[x];
            // The weights add up to 256, so the shift by 8 keeps the result within 0 to 255.
            const int lum = (qRed(px) * 77 + qGreen(px) * 150 + qBlue(px) * 29) >> 8;
            // This squeezes the range and lifts the dark end: black becomes 72 and white becomes
            // 72 + 158 = 230.
            const int g = std::min(255, 72 + lum * 62 / 100);
            line[x] = qRgba(g, g, g, qAlpha(px));
        }
    }
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QIcon toolbarIcon(int picture) {
    // QIcon takes ownership of the engine, here and in the functions below, so nothing has to
    // delete it.
    return QIcon(new PaintedIconEngine(pick(toolDrawings, ToolPictureCount, picture), ToolPictureSize, 1.0, true));
}

QIcon treeIcon(int picture) {
    return QIcon(new PaintedIconEngine(pick(treeDrawings, TreePictureCount, picture), 16, 1.0, false));
}

// Both forms use the 16 grid, and large changes only the outline. At 32 pixels, 0.6 units come to
// 1.2 pixels where 1.0 would give 2. The flag doesn't fix a size, so the caller still has to ask
// for 32.
QIcon listIcon(int picture, bool large) {
    // The large pictures are the small design on a grid twice as fine, with thinner lines.
    return QIcon(new PaintedIconEngine(pick(listDrawings, ListPictureCount, picture), 16, large ? 0.6 : 1.0, false));
}

QIcon appIcon() { return QIcon(new PaintedIconEngine(drawApp, 64, 1.6, false)); }

QIcon lockIcon(bool closed) {
    return QIcon(new PaintedIconEngine(closed ? drawLockClosed : drawLockOpen, 16, 1.0, false));
}

QImage renderToolPicture(int picture, QSize size, qreal devicePixelRatio, bool grey) {
    // This goes straight to render, without an engine or its cache. A size of 20 by 20 at ratio
    // 1.5 gives 30 by 30 pixels, and the ratio set below makes the image count as 20 by 20 again
    // when drawn.
    QImage image = render(pick(toolDrawings, ToolPictureCount, picture), ToolPictureSize, 1.0, size * devicePixelRatio);
    if (grey) image = toGrey(image);
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

QImage renderAppPicture(QSize size) { return render(drawApp, 64, 1.6, size); }

QIcon messageIcon(MessagePicture picture) {
    // The starting value means that a number outside the enum still gets a picture, not an unset
    // pointer.
    DrawFn draw = drawInformation;
    switch (picture) {
    case MessagePicture::Information: draw = drawInformation; break;
    case MessagePicture::Question: draw = drawQuestion; break;
    case MessagePicture::Warning: draw = drawWarning; break;
    }
    return QIcon(new PaintedIconEngine(draw, 32, 1.4, false));
}

}  // namespace art
