// Draws every built-in picture of the program as a PNG file.
//
// Usage: icongen OUTPUT_DIR [SHEET.png]
// Writes OUTPUT_DIR/image<N>.png for each picture; with SHEET.png also writes an
// enlarged overview of all of them for checking by eye.
//
// The small 16 x 16 pictures are drawn on the pixel grid (1-pixel strokes on
// half-pixel coordinates) so they stay crisp; the large ones use the same shapes
// and colours at their own scale.

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// One small palette for all pictures: a light and a dark shade per hue, the
// dark one for outlines so shapes hold up on light and dark backgrounds alike.
const QColor Paper(0xFF, 0xFF, 0xFF);
// Every picture draws from these file-scope colours, so changing one recolours each picture that
// passes it, directly or through Page, Folder or a lambda in AllPictures.
const QColor PaperEdge(0x78, 0x90, 0x9C);
const QColor PaperFold(0xDD, 0xE3, 0xE7);
const QColor TextLine(0xB0, 0xBE, 0xC5);
const QColor Ink(0x37, 0x47, 0x4F);
const QColor Slate(0x60, 0x7D, 0x8B);
const QColor SlateDark(0x45, 0x5A, 0x64);
const QColor Grey(0x90, 0xA4, 0xAE);
const QColor GreyDark(0x60, 0x74, 0x7E);
const QColor Blue(0x1E, 0x88, 0xE5);
const QColor BlueDark(0x15, 0x5F, 0xB0);
const QColor BlueLight(0xBB, 0xDE, 0xFB);
const QColor Green(0x43, 0xA0, 0x47);
const QColor GreenDark(0x2E, 0x7D, 0x32);
const QColor GreenLight(0xC8, 0xE6, 0xC9);
const QColor Red(0xE5, 0x39, 0x35);
const QColor RedDark(0xB7, 0x1C, 0x1C);
const QColor FolderFront(0xFF, 0xCA, 0x28);
const QColor FolderBack(0xF5, 0xA6, 0x23);
const QColor FolderEdge(0xC2, 0x7C, 0x0E);
const QColor Orange(0xFB, 0x8C, 0x00);
const QColor OrangeDark(0xD8, 0x4A, 0x00);
const QColor Wood(0xFF, 0xE0, 0xB2);

// The premultiplied format is the one QPainter draws into directly; main converts each result to
// plain ARGB32 before saving. The transparent fill leaves every pixel that is never painted
// see-through in the PNG.
QImage Blank(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void Prepare(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

QPen Stroke(const QColor& colour, qreal width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A width of zero or less draws no outline, only the fill. The pen and brush stay set on the
// painter afterwards, so later drawing calls inherit them unless they set their own.
void FillAndStroke(QPainter& p, const QPainterPath& path, const QColor& fill, const QColor& edge,
                   qreal width)
{
    p.setPen(width > 0 ? Stroke(edge, width) : QPen(Qt::NoPen));
    p.setBrush(fill);
    p.drawPath(path);
}

// The default round cap reaches half a width beyond each end point. FlatCap is passed where a line
// must stop exactly at its ends, as with grid lines meeting a frame.
void Line(QPainter& p, QPointF a, QPointF b, const QColor& colour, qreal width,
          Qt::PenCapStyle cap = Qt::RoundCap)
{
    p.setPen(QPen(colour, width, Qt::SolidLine, cap, Qt::RoundJoin));
    p.drawLine(a, b);
}

// A sheet of paper with its top right corner folded over.
void Page(QPainter& p, const QRectF& r, qreal fold, qreal edgeWidth)
{
    // The outline runs clockwise from the top left and cuts the top right corner diagonally,
    // `fold` units along both edges. With r = (1.5, 0.5, 9, 14) and fold 3, the top edge stops at
    // x = 7.5 and the right edge starts at (10.5, 3.5).
    QPainterPath sheet;
    sheet.moveTo(r.topLeft());
    sheet.lineTo(r.right() - fold, r.top());
    sheet.lineTo(r.right(), r.top() + fold);
    sheet.lineTo(r.bottomRight());
    sheet.lineTo(r.bottomLeft());
    sheet.closeSubpath();
    FillAndStroke(p, sheet, Paper, PaperEdge, edgeWidth);

    // The folded triangle is drawn after the sheet so it lies over the sheet's diagonal edge.
    QPainterPath corner;
    corner.moveTo(r.right() - fold, r.top());
    corner.lineTo(r.right() - fold, r.top() + fold);
    corner.lineTo(r.right(), r.top() + fold);
    corner.closeSubpath();
    FillAndStroke(p, corner, PaperFold, PaperEdge, edgeWidth);
}

// A folder seen from the front: the back with its tab, and the front panel.
void Folder(QPainter& p, const QRectF& r, qreal tabWidth, qreal tabHeight, qreal frontTop,
            qreal edgeWidth)
{
    // The tab slopes down over a horizontal run equal to its height, so at 45 degrees. `frontTop`
    // is an absolute y, not an offset from r.
    QPainterPath back;
    back.moveTo(r.topLeft());
    back.lineTo(r.left() + tabWidth, r.top());
    back.lineTo(r.left() + tabWidth + tabHeight, r.top() + tabHeight);
    back.lineTo(r.right(), r.top() + tabHeight);
    back.lineTo(r.bottomRight());
    back.lineTo(r.bottomLeft());
    back.closeSubpath();
    FillAndStroke(p, back, FolderBack, FolderEdge, edgeWidth);

    // The front is drawn after the back so it covers the back's lower part, leaving only the tab
    // strip above `frontTop` visible.
    QPainterPath front;
    front.addRect(QRectF(QPointF(r.left(), frontTop), r.bottomRight()));
    FillAndStroke(p, front, FolderFront, FolderEdge, edgeWidth);
}

// A straight block arrow from tail to tip.
QPainterPath Arrow(QPointF tail, QPointF tip, qreal shaft, qreal headWidth, qreal headLength)
{
    // `u` is the unit direction from tail to tip, so the two points must differ. `n` is u turned a
    // quarter turn, and `base` is where the head starts, headLength before the tip. For tail (0.5,
    // 8), tip (15.5, 8), shaft 5, head 12 and length 6.5: base is (9, 8), the shaft spans y 5.5 to
    // 10.5 and the head spans y 2 to 14.
    const QLineF axis(tail, tip);
    const QPointF u = (tip - tail) / axis.length();
    const QPointF n(-u.y(), u.x());
    const QPointF base = tip - u * headLength;
    QPainterPath path;
    path.moveTo(tail + n * shaft / 2);
    path.lineTo(base + n * shaft / 2);
    path.lineTo(base + n * headWidth / 2);
    path.lineTo(tip);
    path.lineTo(base - n * headWidth / 2);
    path.lineTo(base - n * shaft / 2);
    path.lineTo(tail - n * shaft / 2);
    path.closeSubpath();
    return path;
}

// The filter funnel, used for the filter tab and the "filters were active" mark.
QImage Funnel16(const QColor& fill, const QColor& edge)
{
    QImage image = Blank(16, 16);
    QPainter p(&image);
    Prepare(p);
    QPainterPath path;
    // The stem's right side reaches y 14.5 and its left only 12.5, so its bottom edge slants.
    path.moveTo(1.5, 2.5);
    path.lineTo(14.5, 2.5);
    path.lineTo(9.5, 8.5);
    path.lineTo(9.5, 14.5);
    path.lineTo(6.5, 12.5);
    path.lineTo(6.5, 8.5);
    path.closeSubpath();
    FillAndStroke(p, path, fill, edge, 1);
    // A half-transparent white line at the whole-pixel y = 4 straddles rows 3 and 4 and so
    // lightens both softly.
    Line(p, QPointF(3.5, 4), QPointF(12.5, 4), QColor(255, 255, 255, 150), 1, Qt::FlatCap);
    return image;
}

// A filled disc with a white sign, for the three states of an attribute.
enum class Sign { Dash, Check, Cross };

QImage StateDisc16(const QColor& fill, const QColor& edge, Sign sign)
{
    QImage image = Blank(16, 16);
    QPainter p(&image);
    Prepare(p);
    QPainterPath disc;
    // Radius 6.5 plus half of the 1-wide stroke reaches from 1 to 15, leaving one transparent
    // pixel around the disc.
    disc.addEllipse(QPointF(8, 8), 6.5, 6.5);
    FillAndStroke(p, disc, fill, edge, 1);
    // With no brush the open check path is only stroked; a brush would fill it as a closed
    // triangle.
    p.setBrush(Qt::NoBrush);
    switch (sign) {
    case Sign::Dash:
        // Flat caps make the dash end exactly at 4.5 and 11.5. The check and the cross use round
        // caps.
        Line(p, QPointF(4.5, 8), QPointF(11.5, 8), Paper, 2, Qt::FlatCap);
        break;
    case Sign::Check: {
        p.setPen(Stroke(Paper, 2));
        QPainterPath check;
        check.moveTo(4.8, 8.2);
        check.lineTo(7.0, 10.4);
        check.lineTo(11.2, 5.8);
        p.drawPath(check);
        break;
    }
    case Sign::Cross:
        Line(p, QPointF(5.5, 5.5), QPointF(10.5, 10.5), Paper, 2);
        Line(p, QPointF(10.5, 5.5), QPointF(5.5, 10.5), Paper, 2);
        break;
    }
    return image;
}

QImage StateDot8(const QColor& fill, const QColor& edge)
{
    QImage image = Blank(8, 8);
    QPainter p(&image);
    Prepare(p);
    QPainterPath disc;
    // Radius 3.5 plus half the stroke reaches exactly 0 to 8, so the dot fills its whole 8 x 8
    // image.
    disc.addEllipse(QPointF(4, 4), 3.5, 3.5);
    FillAndStroke(p, disc, fill, edge, 1);
    return image;
}

QImage BlockArrow16(QPointF tail, QPointF tip, const QColor& fill, const QColor& edge)
{
    QImage image = Blank(16, 16);
    QPainter p(&image);
    Prepare(p);
    // The shaft, head width and head length are fixed here; only the direction and colours differ
    // between callers.
    FillAndStroke(p, Arrow(tail, tip, 5, 12, 6.5), fill, edge, 1);
    return image;
}

// ---- the 16 x 16 pictures -------------------------------------------------

QImage FoldersTab()
{
    QImage image = Blank(16, 16);
    QPainter p(&image);
    Prepare(p);
    // Tab from x 1.5 to 6.5, sloping down to (8.5, 4.5), then level to 14.5; the front panel spans
    // y 6.5 to 13.5.
    Folder(p, QRectF(1.5, 2.5, 13, 11), 5, 2, 6.5, 1);
    return image;
}

QImage ColumnsTab()
{
    QImage image = Blank(16, 16);
    QPainter p(&image);
    Prepare(p);
    const QRectF table(1.5, 2.5, 13, 11);
    // The lambda builds the rectangle path in place, since FillAndStroke takes a path.
    FillAndStroke(p, [&] { QPainterPath t; t.addRect(table); return t; }(), Paper, BlueDark, 1);
    // The middle column is picked out: the tab is about choosing columns.
    p.fillRect(QRectF(6, 3, 4, 10), BlueLight);
    // The header is filled after the highlighted column, so it covers that column's top rows. The
    // grid lines come last so they lie over both fills.
    p.fillRect(QRectF(2, 3, 12, 2.5), Blue);
    Line(p, QPointF(5.5, 3), QPointF(5.5, 13), BlueDark, 1, Qt::FlatCap);
    Line(p, QPointF(10.5, 3), QPointF(10.5, 13), BlueDark, 1, Qt::FlatCap);
    Line(p, QPointF(2, 5.5), QPointF(14, 5.5), BlueDark, 1, Qt::FlatCap);
    return image;
}

QImage LayoutTab()
{
    // An indented list: how folders and files are laid out and sorted.
    QImage image = Blank(16, 16);
    QPainter p(&image);
    Prepare(p);
    // The tree lines branch at y 8.5 and 13.5 towards the two indented rows.
    Line(p, QPointF(2.5, 5), QPointF(2.5, 13.5), Grey, 1, Qt::FlatCap);
    Line(p, QPointF(2.5, 8.5), QPointF(5, 8.5), Grey, 1, Qt::FlatCap);
    Line(p, QPointF(2.5, 13.5), QPointF(5, 13.5), Grey, 1, Qt::FlatCap);
    // Each row is a 4 x 4 bullet at (x, y) and a 2-high bar from x + 5 to the right edge at 15.
    // For {5, 6} the bullet covers x 5 to 9 and the bar starts at x 10, 5 wide. Integer rectangles
    // keep these fills on whole pixels.
    const struct { int x, y; QColor bullet; } rows[] = {
        {1, 1, FolderBack}, {5, 6, Blue}, {5, 11, Blue}};
    for (const auto& row : rows) {
        p.fillRect(QRect(row.x, row.y, 4, 4), row.bullet);
        p.fillRect(QRect(row.x + 5, row.y + 1, 15 - (row.x + 5), 2), Slate);
    }
    return image;
}

QImage OutputTab()
{
    // A sheet leaving to the right: the listing goes somewhere else.
    QImage image = Blank(16, 16);
    QPainter p(&image);
    Prepare(p);
    Page(p, QRectF(1.5, 0.5, 9, 14), 3, 1);
    for (qreal y : {5.5, 7.5, 9.5})
        Line(p, QPointF(3.5, y), QPointF(8.5, y), TextLine, 1, Qt::FlatCap);
    // The arrow is drawn last, over the page; its tail at x 6 is inside the sheet and its tip at
    // 15.5 is past the sheet's right edge at 10.5.
    FillAndStroke(p, Arrow(QPointF(6, 11.5), QPointF(15.5, 11.5), 3, 8, 4.5), Green, GreenDark, 1);
    return image;
}

QImage FileOperationsTab()
{
    // A file going into a folder, as on the page itself.
    QImage image = Blank(16, 16);
    QPainter p(&image);
    Prepare(p);
    Page(p, QRectF(0.5, 0.5, 8, 10), 2.5, 1);
    Line(p, QPointF(2.5, 5.5), QPointF(6.5, 5.5), TextLine, 1, Qt::FlatCap);
    Line(p, QPointF(2.5, 7.5), QPointF(6.5, 7.5), TextLine, 1, Qt::FlatCap);
    Folder(p, QRectF(5.5, 7.5, 10, 8), 4, 1.5, 10, 1);
    // An edge width of 0 gives an arrow with no outline. It points down from y 0 to 9, into the
    // folder that starts at y 7.5.
    FillAndStroke(p, Arrow(QPointF(12, 0), QPointF(12, 9), 2, 6, 3.5), Blue, BlueDark, 0);
    return image;
}

QImage StartListing()
{
    QImage image = Blank(16, 16);
    QPainter p(&image);
    Prepare(p);
    QPainterPath disc;
    // Radius 7 plus half the stroke reaches 0.5 to 15.5.
    disc.addEllipse(QPointF(8, 8), 7, 7);
    FillAndStroke(p, disc, Green, GreenDark, 1);
    QPainterPath play;
    play.moveTo(6, 4.5);
    play.lineTo(11.5, 8);
    play.lineTo(6, 11.5);
    play.closeSubpath();
    // Pen and brush are both Paper, so the 1-wide stroke grows the triangle by half a pixel all
    // round, with rounded corners.
    p.setPen(Stroke(Paper, 1));
    p.setBrush(Paper);
    p.drawPath(play);
    return image;
}

QImage SubfoldersIncluded()
{
    // A folder with a folder hanging below it in the tree.
    QImage image = Blank(16, 16);
    QPainter p(&image);
    Prepare(p);
    // The connector is drawn before the folders, so they cover its ends.
    Line(p, QPointF(3.5, 7), QPointF(3.5, 12.5), GreyDark, 1, Qt::FlatCap);
    Line(p, QPointF(3.5, 12.5), QPointF(6.5, 12.5), GreyDark, 1, Qt::FlatCap);
    Folder(p, QRectF(0.5, 0.5, 9, 7), 3.5, 1.5, 3, 1);
    Folder(p, QRectF(6.5, 8.5, 9, 7), 3.5, 1.5, 11, 1);
    return image;
}

// ---- the 64 x 64 pictures of the output page ------------------------------

QImage EditorAndClipboard()
{
    QImage image = Blank(64, 64);
    QPainter p(&image);
    Prepare(p);
    QPainterPath board;
    // The clip, drawn last at y 3 to 13, straddles the board's top edge at 7, so it sits over the
    // board.
    board.addRoundedRect(QRectF(9, 7, 42, 54), 5, 5);
    FillAndStroke(p, board, Slate, SlateDark, 2);
    QPainterPath sheet;
    sheet.addRect(QRectF(14.5, 14.5, 31, 41));
    FillAndStroke(p, sheet, Paper, PaperEdge, 1);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(20, 3, 20, 10), 3, 3);
    FillAndStroke(p, clip, Grey, Ink, 2);
    const qreal lengths[] = {24, 20, 24, 14, 22, 10};
    for (int i = 0; i < 6; ++i)
        Line(p, QPointF(19, 21 + 6 * i), QPointF(19 + lengths[i], 21 + 6 * i), TextLine, 2.5);

    // A pencil lying across the sheet: the text can be edited.
    p.save();
    // After translating to (37, 51) and rotating by -45 degrees, local +x points up and to the
    // right. The pencil point sits at that spot and the body runs away from it. save and restore
    // keep the transform from reaching later drawing.
    p.translate(37, 51);
    p.rotate(-45);
    QPainterPath tip;
    tip.moveTo(0, 0);
    tip.lineTo(9, -4.5);
    tip.lineTo(9, 4.5);
    tip.closeSubpath();
    FillAndStroke(p, tip, Wood, Ink, 1.5);
    QPainterPath lead;
    // The lead is a smaller triangle with the same slope as the tip (1.75 over 3.5, as 4.5 over
    // 9), sharing its point, so it darkens just the end.
    lead.moveTo(0, 0);
    lead.lineTo(3.5, -1.75);
    lead.lineTo(3.5, 1.75);
    lead.closeSubpath();
    FillAndStroke(p, lead, Ink, Ink, 1);
    QPainterPath body;
    body.addRect(QRectF(9, -4.5, 20, 9));
    FillAndStroke(p, body, Orange, Ink, 1.5);
    QPainterPath end;
    end.addRoundedRect(QRectF(29, -4.5, 6, 9), 1.5, 1.5);
    FillAndStroke(p, end, Red, Ink, 1.5);
    p.restore();
    return image;
}

QImage WordProcessorDocument()
{
    QImage image = Blank(64, 64);
    QPainter p(&image);
    Prepare(p);
    // A 12-unit fold with a 2-wide edge.
    Page(p, QRectF(11, 3, 42, 58), 12, 2);
    Line(p, QPointF(17, 14), QPointF(35, 14), Blue, 4);
    const qreal lengths[] = {30, 30, 30, 18};
    for (int i = 0; i < 4; ++i)
        Line(p, QPointF(17, 24 + 6 * i), QPointF(17 + lengths[i], 24 + 6 * i), TextLine, 2.5);
    // A picture set into the text, as a laid-out document has.
    QPainterPath frame;
    frame.addRect(QRectF(17, 45, 14, 10));
    FillAndStroke(p, frame, BlueLight, Blue, 1.5);
    QPainterPath hill;
    hill.moveTo(18, 54);
    hill.lineTo(23, 48.5);
    hill.lineTo(26.5, 51.5);
    hill.lineTo(28, 50);
    hill.lineTo(30, 54);
    hill.closeSubpath();
    // A width of 0 fills the hill with no outline, inside the framed picture.
    FillAndStroke(p, hill, Blue, Blue, 0);
    Line(p, QPointF(35, 47), QPointF(47, 47), TextLine, 2.5);
    Line(p, QPointF(35, 53), QPointF(44, 53), TextLine, 2.5);
    return image;
}

QImage Spreadsheet()
{
    QImage image = Blank(64, 64);
    QPainter p(&image);
    Prepare(p);
    const QRectF sheet(7, 7, 50, 50);
    QPainterPath outline;
    outline.addRoundedRect(sheet, 4, 4);
    // The outline is first only filled; clipping to it gives the header and first-column fills the
    // sheet's rounded corners. restore lifts the clip before the grid lines are drawn.
    FillAndStroke(p, outline, Paper, GreenDark, 0);
    p.save();
    p.setClipPath(outline);
    p.fillRect(QRectF(7, 7, 50, 11), Green);
    p.fillRect(QRectF(7, 18, 13, 39), GreenLight);
    p.restore();
    for (qreal x : {20.0, 32.0, 44.0})
        Line(p, QPointF(x, 18), QPointF(x, 57), GreenDark, 1.5, Qt::FlatCap);
    for (qreal y : {18.0, 28.0, 38.0, 48.0})
        Line(p, QPointF(7, y), QPointF(57, y), GreenDark, 1.5, Qt::FlatCap);
    // The border is stroked after the fills and the grid, so it covers the grid lines' flat ends.
    p.setBrush(Qt::NoBrush);
    p.setPen(Stroke(GreenDark, 2.5));
    p.drawRoundedRect(sheet, 4, 4);
    // A highlighted cell.
    p.setPen(Stroke(Orange, 2.5));
    // The rectangle matches the grid lines at x 32 and 44 and y 28 and 38, so it marks exactly one
    // cell.
    p.drawRect(QRectF(32, 28, 12, 10));
    return image;
}

QImage SaveAsFile()
{
    QImage image = Blank(64, 64);
    QPainter p(&image);
    Prepare(p);
    QPainterPath body;
    // The body has its top right corner cut off 8 units along each side.
    body.moveTo(8, 8);
    body.lineTo(48, 8);
    body.lineTo(56, 16);
    body.lineTo(56, 56);
    body.lineTo(8, 56);
    body.closeSubpath();
    FillAndStroke(p, body, Blue, BlueDark, 2.5);
    QPainterPath shutter;
    shutter.addRect(QRectF(18, 9.25, 26, 15));
    FillAndStroke(p, shutter, QColor(0xEC, 0xEF, 0xF1), BlueDark, 2);
    p.fillRect(QRectF(35, 12, 5, 9.5), Slate);
    QPainterPath label;
    label.addRoundedRect(QRectF(15, 33, 34, 23), 2, 2);
    FillAndStroke(p, label, Paper, BlueDark, 2);
    for (qreal y : {40.0, 46.0})
        Line(p, QPointF(20, y), QPointF(44, y), TextLine, 2.5);
    // The label reaches y 56 (33 + 23) and covers part of the body's bottom edge there, so that
    // edge is drawn again on top.
    Line(p, QPointF(8, 56), QPointF(56, 56), BlueDark, 2.5);
    return image;
}

QImage WebPage()
{
    QImage image = Blank(64, 64);
    QPainter p(&image);
    Prepare(p);
    const QRectF window(4, 8, 56, 48);
    QPainterPath frame;
    frame.addRoundedRect(window, 5, 5);
    // As in Spreadsheet: a fill with no outline, the title band clipped to the rounded frame, then
    // the border stroked over them.
    FillAndStroke(p, frame, Paper, BlueDark, 0);
    p.save();
    p.setClipPath(frame);
    p.fillRect(QRectF(4, 8, 56, 11), Blue);
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(Stroke(BlueDark, 2.5));
    p.drawRoundedRect(window, 5, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(Paper);
    // Three dots sit at y 13.5, in the title band from y 8 to 19.
    for (qreal x : {11.0, 17.0, 23.0})
        p.drawEllipse(QPointF(x, 13.5), 2, 2);

    // Angle brackets around a slash: markup.
    p.setBrush(Qt::NoBrush);
    p.setPen(Stroke(Blue, 4));
    QPainterPath open;
    open.moveTo(22, 29);
    open.lineTo(14, 37);
    open.lineTo(22, 45);
    p.drawPath(open);
    QPainterPath close;
    close.moveTo(42, 29);
    close.lineTo(50, 37);
    close.lineTo(42, 45);
    p.drawPath(close);
    p.setPen(Stroke(Orange, 4));
    p.drawLine(QPointF(35, 27), QPointF(29, 47));
    return image;
}

// ---- the 128 x 128 pictures -----------------------------------------------

QImage PrintAndPdf()
{
    QImage image = Blank(128, 128);
    QPainter p(&image);
    Prepare(p);

    // The printer, on the upper left.
    Page(p, QRectF(26, 8, 48, 40), 10, 2.5);
    QPainterPath body;
    body.addRoundedRect(QRectF(6, 40, 90, 44), 9, 9);
    FillAndStroke(p, body, Slate, SlateDark, 3);
    // The dark band is inset 1.5 from the body's sides, inside its 3-wide outline.
    p.fillRect(QRectF(7.5, 70, 87, 12.5), SlateDark);
    p.setPen(Qt::NoPen);
    p.setBrush(GreenLight);
    p.drawEllipse(QPointF(82, 54), 4.5, 4.5);
    Line(p, QPointF(20, 72), QPointF(82, 72), Ink, 5, Qt::FlatCap);
    QPainterPath out;
    // The printed sheet from y 72 to 110 is drawn after the slot line, so it lies over it.
    out.addRect(QRectF(26, 72, 48, 38));
    FillAndStroke(p, out, Paper, PaperEdge, 2.5);
    for (int i = 0; i < 4; ++i)
        Line(p, QPointF(33, 80 + 7 * i), QPointF(i == 3 ? 52 : 66, 80 + 7 * i), TextLine, 3);

    // The PDF document, in front on the lower right.
    Page(p, QRectF(70, 50, 50, 70), 14, 3);
    for (int i = 0; i < 3; ++i)
        Line(p, QPointF(78, 70 + 7 * i), QPointF(i == 2 ? 98 : 104, 70 + 7 * i), TextLine, 3);
    QPainterPath band;
    // The red band starts at x 64, left of the page's edge at 70, so it sticks out over the
    // printer.
    band.addRoundedRect(QRectF(64, 92, 50, 22), 4, 4);
    FillAndStroke(p, band, Red, RedDark, 2);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    p.setFont(font);
    p.setPen(Paper);
    // The text is centred in the same rectangle as the band.
    p.drawText(QRectF(64, 92, 50, 22), Qt::AlignCenter, QStringLiteral("PDF"));
    return image;
}

QImage FileOperations()
{
    QImage image = Blank(128, 128);
    QPainter p(&image);
    Prepare(p);

    // A file on the upper left on its way into the folder on the lower right.
    Page(p, QRectF(10, 8, 50, 64), 15, 3);
    const qreal lengths[] = {34, 34, 34, 22};
    for (int i = 0; i < 4; ++i)
        Line(p, QPointF(18, 32 + 8 * i), QPointF(18 + lengths[i], 32 + 8 * i), TextLine, 3.5);
    Line(p, QPointF(18, 22), QPointF(36, 22), Blue, 4.5);

    // The folder is drawn after the file and covers the file's lower right corner, where they
    // overlap at x 44 to 60 and y 62 to 72.
    Folder(p, QRectF(44, 62, 76, 56), 28, 9, 80, 3);

    // A curved arrow from the file to the folder.
    const QPointF start(66, 22), control(110, 18), end(104, 64);
    QPainterPath curve;
    curve.moveTo(start);
    curve.quadTo(control, end);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Blue, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(curve);
    // A quadratic curve leaves its end along end minus control, so the head follows that line.
    // Here the direction is (-6, 46), its length is about 46.4 and u is about (-0.13, 0.99). The
    // tip falls about 10 past the end, near (102.7, 73.9), covering the curve's round cap, and the
    // back corners sit 4 behind the end and 10 to each side.
    const QPointF direction = end - control;
    const qreal length = std::hypot(direction.x(), direction.y());
    const QPointF u = direction / length;
    const QPointF tip = end + u * 10;
    const QPointF n(-u.y(), u.x());
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(end - u * 4 + n * 10);
    head.lineTo(end - u * 4 - n * 10);
    head.closeSubpath();
    p.setPen(Stroke(Blue, 2));
    p.setBrush(Blue);
    p.drawPath(head);
    return image;
}

// ---- writing --------------------------------------------------------------

struct Picture
{
    // `number` gives the file name image<number>.png; `draw` makes the picture.
    int number;
    std::function<QImage()> draw;
};

std::vector<Picture> AllPictures()
{
    // Only the numbers listed are written, and they are written in this order, which the contact
    // sheet also follows. 21 points right, 23 up and 24 down.
    return {
        {0, PrintAndPdf},
        {1, EditorAndClipboard},
        {2, WordProcessorDocument},
        {3, Spreadsheet},
        {4, SaveAsFile},
        {5, WebPage},
        {10, [] { return Funnel16(Orange, OrangeDark); }},
        {11, SubfoldersIncluded},
        {12, [] { return StateDisc16(Grey, GreyDark, Sign::Dash); }},
        {13, [] { return StateDisc16(Green, GreenDark, Sign::Check); }},
        {14, [] { return StateDisc16(Red, RedDark, Sign::Cross); }},
        {15, [] { return StateDot8(Grey, GreyDark); }},
        {16, [] { return StateDot8(Green, GreenDark); }},
        {17, [] { return StateDot8(Red, RedDark); }},
        {20, FileOperations},
        {21, [] { return BlockArrow16(QPointF(0.5, 8), QPointF(15.5, 8), Green, GreenDark); }},
        {23, [] { return BlockArrow16(QPointF(8, 15.5), QPointF(8, 0.5), Blue, BlueDark); }},
        {24, [] { return BlockArrow16(QPointF(8, 0.5), QPointF(8, 15.5), Blue, BlueDark); }},
        {101, FoldersTab},
        {102, ColumnsTab},
        {103, LayoutTab},
        {104, [] { return Funnel16(Blue, BlueDark); }},
        {105, StartListing},
        {110, OutputTab},
        {111, FileOperationsTab},
    };
}

// Every picture at its own size on light and dark ground, and enlarged so the
// pixels can be judged.
QImage ContactSheet(const std::vector<std::pair<int, QImage>>& images)
{
    // Cells are 300 wide but only 200 high. For the 25 pictures here, rows = (25 + 4) / 5 = 5 and
    // the sheet is 1500 x 1000.
    const int cell = 300, perRow = 5;
    const int rows = (int(images.size()) + perRow - 1) / perRow;
    QImage sheet(cell * perRow, (cell - 100) * rows, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0xF0, 0xF0, 0xF0));
    QPainter p(&sheet);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    p.setFont(font);
    for (int i = 0; i < int(images.size()); ++i) {
        const auto& [number, image] = images[i];
        const int x = (i % perRow) * cell, y = (i / perRow) * (cell - 100);
        p.setPen(Qt::black);
        p.drawText(x + 6, y + 16, QString::number(number));
        // Integer zoom to about 128 pixels: a 16-pixel picture is shown 8 times larger, a 64-pixel
        // one 2 times, a 128-pixel one as it is, and an 8-pixel one 16 times.
        const int zoom = 128 / image.width();
        p.drawImage(QRect(x + 6, y + 24, image.width() * zoom, image.height() * zoom), image);
        p.drawImage(x + 150, y + 24, image);
        const int shown = std::min(image.width(), 32);
        // The dark square is the shown size plus 4 and starts 2 pixels before the picture, leaving
        // a 2-pixel margin. Pictures wider than 32 are scaled down into 32 x 32.
        p.fillRect(x + 148, y + 160, shown + 4, shown + 4, QColor(0x30, 0x30, 0x30));
        if (image.width() <= 32)
            p.drawImage(x + 150, y + 162, image);
        else
            p.drawImage(QRect(x + 150, y + 162, 32, 32), image);
    }
    return sheet;
}

}  // namespace

int main(int argc, char** argv)
{
    // The GUI application object has to exist before any QPainter or QFont work below.
    QGuiApplication app(argc, argv);
    // Exit code 2 means wrong usage; 1 means a folder or file could not be created or written.
    if (argc < 2) {
        std::fprintf(stderr, "usage: icongen OUTPUT_DIR [SHEET.png]\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    // An existing folder is used as it is; otherwise mkpath also creates any missing parent
    // folders.
    if (!dir.exists() && !QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "icongen: cannot create %s\n", argv[1]);
        return 1;
    }
    std::vector<std::pair<int, QImage>> drawn;
    for (const Picture& picture : AllPictures()) {
        // The converted image is both saved and kept in `drawn`, so the contact sheet shows
        // exactly what was written.
        const QImage image = picture.draw().convertToFormat(QImage::Format_ARGB32);
        const QString path = dir.filePath(QStringLiteral("image%1.png").arg(picture.number));
        // The first failed write stops the run at once; files written before it stay.
        if (!image.save(path, "PNG")) {
            std::fprintf(stderr, "icongen: cannot write %s\n", qPrintable(path));
            return 1;
        }
        drawn.emplace_back(picture.number, image);
    }
    // The sheet is made only when a second argument is given, and only after every picture has
    // been written.
    if (argc > 2 && !ContactSheet(drawn).save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "icongen: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
