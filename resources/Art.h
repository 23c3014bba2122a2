// Tarnwick Client's own pictures, drawn as vectors with QPainter so that they stay crisp at
// every size and device pixel ratio: the toolbar's pictures (grey at rest, in colour
// under the mouse), the tree's and the list's pictures, and the program's picture.
#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>

class QPainter;

namespace art {

// Toolbar pictures, numbered as the toolbar's image lists number them (1..13).
enum class ToolPicture : int {
    Connect = 1,
    UpDir = 2,
    Download = 3,
    Upload = 4,
    CreateDir = 5,
    Delete = 6,
    Rename = 7,
    LargeIcons = 8,
    SmallIcons = 9,
    ListView = 10,
    Details = 11,
    Options = 12,
    Help = 13,
    Stop = 14,
};
inline constexpr int ToolPictureCount = 14;
inline constexpr int ToolPictureSize = 20;

// Tree pictures (16 by 16): 1 the server, 2 a closed folder, 3 an open folder.
inline constexpr int TreePictureCount = 3;
// List pictures (16 by 16 small, 32 by 32 large): 1 a folder, 2 a file, 3 a text file,
// 4 an entry that is neither file nor folder (a device, pipe, socket).
inline constexpr int ListPictureCount = 4;

// A toolbar picture as an icon: its Normal mode is the grey image, its Active mode (the
// mouse over an auto-raised button) the coloured one, Disabled a faded grey.
QIcon toolbarIcon(int picture);
// A tree picture (1..3) as an icon; any size renders crisply, 16 is the design size.
QIcon treeIcon(int picture);
// A list picture (1..4); the large form (32 px) is the same design with finer outlines.
QIcon listIcon(int picture, bool large);
// The program's picture, for window icons, the About box and the desktop entry.
QIcon appIcon();
// A padlock (16 grid): closed and golden for an encrypted connection, open and grey for
// a plain one.
QIcon lockIcon(bool closed);

// The pictures of message boxes (32 grid), so a machine without an icon theme shows the
// same boxes as any other.
enum class MessagePicture { Information, Question, Warning };
QIcon messageIcon(MessagePicture picture);

// Renders one picture into an image of size * devicePixelRatio pixels (for tests,
// screenshots and the desktop icon files). grey: the toolbar's at-rest form.
QImage renderToolPicture(int picture, QSize size, qreal devicePixelRatio, bool grey);
QImage renderAppPicture(QSize size);

// The grey form of an image: luminance, lightened a little, alpha kept.
QImage toGrey(const QImage& image);

}  // namespace art
