#pragma once
// The pictures of the control panel and its indicators, drawn by the program itself: the round
// lamps of the LED indicators, the faces of the scan, laser and emergency-stop buttons, the
// symbols of the window-size buttons, the logo and the two legend bars of the graph parameters.
// Each picture is known by a resource number, as the panel's template names them.

#include <QPixmap>
#include <QSize>

// Round lamps, 20 x 19 pixels.
inline constexpr int IDB_LAMP_BLUE = 135;
inline constexpr int IDB_LAMP_GREEN = 137;
inline constexpr int IDB_LAMP_GRAY = 138;
inline constexpr int IDB_LAMP_YELLOW = 139;
inline constexpr int IDB_LAMP_RED = 140;

// Button faces.
inline constexpr int IDB_ESTOP = 301;         // round red button reading EMERGENCY STOP
inline constexpr int IDB_START_SCAN = 302;    // green face reading Start Scan (idle)
inline constexpr int IDB_RUNNING = 303;       // green face reading Running (scanning, phase set)
inline constexpr int IDB_GREEN_FACE = 304;    // plain green face (scanning, phase clear)
inline constexpr int IDB_LASER_OFF = 305;     // face reading Laser OFF (idle)
inline constexpr int IDB_LASER_WARNING = 306; // laser warning sign under the header WARNING
inline constexpr int IDB_LASER_SIGN = 307;    // the same sign without the header

// Window-size button symbols.
inline constexpr int IDB_SIZE_DOWN = 311;     // down arrow: shrink
inline constexpr int IDB_SIZE_UP = 312;       // up arrow: grow
inline constexpr int IDB_SIZE_MINIMISE = 313; // minimise
inline constexpr int IDB_SIZE_MAXIMISE = 314; // maximise
inline constexpr int IDB_SIZE_RESTORE = 315;  // restore
inline constexpr int IDB_SIZE_CLOSE = 316;    // close

inline constexpr int IDB_LOGO = 320;
// Legend bars, left (minimum) to right (maximum), in the displays' palettes.
inline constexpr int IDB_GRAY_BAR = 321;
inline constexpr int IDB_COLOR_BAR = 322;

// The size a picture is drawn at when no size is asked for.
QSize PictureNaturalSize(int nResourceId);

// Draws picture nResourceId at the given size (the natural size when empty). An unknown number
// gives a null pixmap.
QPixmap LoadPicture(int nResourceId, QSize size = QSize());
