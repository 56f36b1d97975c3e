#include "CursorShapes.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

#include <array>
#include <initializer_list>

namespace CursorShapes {

namespace {

// The values index kRows, so a shape added or moved here needs its row added or moved too. The
// assertion below checks the count only, not the order.
enum Shape {
    arrow,
    upArrow,
    cross,
    wait,
    iBeam,
    sizeVer,
    sizeHor,
    sizeBDiag,
    sizeFDiag,
    sizeAll,
    blank,
    splitV,
    splitH,
    pointingHand,
    forbidden,
    whatsThis,
    busy,
    openHand,
    closedHand,
    dragCopy,
    dragMove,
    dragLink,
};
static_assert(dragLink + 1 == kCount);

// An initializer_list does not own its elements. They last as long as the static table they
// initialise, so a Row should not be built as a temporary and kept.
struct Row {
    std::initializer_list<const char*> names;
    std::initializer_list<int> nearest;
};

// In Qt::CursorShape order.
const std::array<Row, kCount> kRows{{
    {{"left_ptr", "default", "top_left_arrow", "left_arrow"}, {}},
    {{"up_arrow"}, {arrow}},
    {{"cross"}, {arrow}},
    {{"wait", "watch", "0426c94ea35c87780ff01dc239897213"}, {busy, arrow}},
    {{"ibeam", "text", "xterm"}, {arrow}},
    {{"size_ver", "ns-resize", "v_double_arrow", "00008160000006810000408080010102"}, {splitV, sizeAll, arrow}},
    {{"size_hor", "ew-resize", "h_double_arrow", "028006030e0e7ebffc7f7070c0600140"}, {splitH, sizeAll, arrow}},
    {{"size_bdiag", "nesw-resize", "50585d75b494802d0151028115016902", "fcf1c3c7cd4491d801f1e1c78f100000"},
     {sizeAll, arrow}},
    {{"size_fdiag", "nwse-resize", "38c5dff7c7b8962045400281044508d2", "c7088f0f3e6c8088236ef8e1e3e70000"},
     {sizeAll, arrow}},
    {{"size_all"}, {closedHand, arrow}},
    {{"blank"}, {}},
    {{"split_v", "row-resize", "sb_v_double_arrow", "2870a09082c103050810ffdffffe0204",
      "c07385c7190e701020ff7ffffd08103c"},
     {sizeVer, arrow}},
    {{"split_h", "col-resize", "sb_h_double_arrow", "043a9f68147c53184671403ffa811cc5",
      "14fef782d02440884392942c11205230"},
     {sizeHor, arrow}},
    {{"pointing_hand", "pointer", "hand1", "e29285e634086352946a0e7090d73106"}, {openHand, arrow}},
    {{"forbidden", "not-allowed", "crossed_circle", "circle", "03b6e0fcb3499374a867c041f52298f0"}, {arrow}},
    {{"whats_this", "help", "question_arrow", "5c6cd98b3f3ebcb1f9c7f1c204630408", "d9ce0ab605698f320427677b458ad60b"},
     {arrow}},
    {{"left_ptr_watch", "half-busy", "progress", "00000000000000020006000e7e9ffc3f",
      "08e8e1c95fe2fc01f976f1e063a24ccd"},
     {wait, arrow}},
    {{"openhand", "grab", "fleur", "5aca4d189052212118709018842178c0", "9d800788f1b08800ae810202380a0822"},
     {pointingHand, closedHand, arrow}},
    {{"closedhand", "grabbing", "208530c400c041818281048008011002"}, {openHand, sizeAll, arrow}},
    {{"dnd-copy", "copy"}, {dragMove, arrow}},
    {{"dnd-move", "move"}, {closedHand, arrow}},
    {{"dnd-link", "link"}, {dragCopy, arrow}},
}};

constexpr int kSide = 24;

// The file's words are little-endian whatever the byte order of the machine.
void appendWord(QByteArray& bytes, quint32 value)
{
    char le[4];
    qToLittleEndian(value, le);
    bytes.append(le, 4);
}

} // namespace

QStringList names(int shape)
{
    QStringList list;
    if (shape >= 0 && shape < kCount)
        for (const char* name : kRows[size_t(shape)].names)
            list.append(QString::fromLatin1(name));
    return list;
}

QList<int> nearest(int shape)
{
    if (shape < 0 || shape >= kCount)
        return {};
    return QList<int>(kRows[size_t(shape)].nearest.begin(), kRows[size_t(shape)].nearest.end());
}

QByteArray drawn(int shape)
{
    // Premultiplied ARGB words, as the file holds them.
    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels. The fill gives the arrow its background and is the whole
    // picture for the blank shape.
    image.fill(Qt::transparent);
    if (shape != blank) {
        // The painter ends with this block, before the pixels are read below.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        outline.moveTo(1.5, 1.5);
        outline.lineTo(1.5, 18.5);
        outline.lineTo(5.5, 14.5);
        outline.lineTo(8.5, 21.5);
        outline.lineTo(11.5, 20.0);
        outline.lineTo(8.5, 13.5);
        outline.lineTo(13.5, 13.5);
        outline.closeSubpath();
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(Qt::black);
        p.drawPath(outline);
    }
    QByteArray bytes("Xcur");
    appendWord(bytes, 16);         // header length
    appendWord(bytes, 0x10000);    // version
    appendWord(bytes, 1);          // entries
    appendWord(bytes, 0xfffd0002); // an image
    appendWord(bytes, kSide);      // its nominal size
    // The entry's chunk follows the 16-byte header and the single 12-byte entry: 16 + 12 = 28.
    appendWord(bytes, 28);         // its position
    appendWord(bytes, 36);         // the image's header length
    // Type and nominal size are repeated from the table entry and must match it, or
    // CursorFile::problem refuses the file.
    appendWord(bytes, 0xfffd0002);
    appendWord(bytes, kSide);
    appendWord(bytes, 1);     // version
    appendWord(bytes, kSide); // width
    appendWord(bytes, kSide); // height
    // Pixel (1, 1) holds the arrow's tip, drawn at (1.5, 1.5).
    appendWord(bytes, 1);     // hot spot
    appendWord(bytes, 1);
    appendWord(bytes, 0); // delay
    // Rows go top to bottom, 24 * 24 * 4 = 2304 bytes, which makes the file 28 + 36 + 2304 = 2368
    // bytes long.
    for (int y = 0; y < kSide; ++y) {
        const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
        for (int x = 0; x < kSide; ++x)
            appendWord(bytes, line[x]);
    }
    return bytes;
}

} // namespace CursorShapes
