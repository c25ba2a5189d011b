// Numeric ids of the UI chrome's bitmaps, shared by resources/chrome.rc and the chrome's
// code. Plain macros so that the resource compiler reads this file too: keep it free of
// anything but #define lines and comments. The pictures are drawn by
// resources/chrome/make_chrome_bitmaps.py; all are 16 pixels high.
#ifndef KOR_RESOURCES_CHROME_IDS_H
#define KOR_RESOURCES_CHROME_IDS_H

// The black style: greyscale pictures drawn for a black background, recoloured to the
// scene's background colour (logo 16 wide, banner 102, digits 0-9 in 70, face icon 20).
#define IDB_BLACK_BANNER 110
#define IDB_BLACK_LOGO 111
#define IDB_BLACK_DIGITS 112
#define IDB_BLACK_FACE_ICON 113

// The fancy style's frame, used as drawn (logos 28 wide, top tile 39, face panel 78,
// banner 105, digits 70, help and home 26, edges 4).
#define IDB_FANCY_TOP_TILE 120
#define IDB_FANCY_HELP 124
#define IDB_FANCY_HELP_PRESSED 125
#define IDB_FANCY_HOME 126
#define IDB_FANCY_HOME_PRESSED 127
#define IDB_FANCY_DIGITS 128
#define IDB_FANCY_LEFT_EDGE 129
#define IDB_FANCY_RIGHT_EDGE 130
#define IDB_FANCY_BANNER 131
#define IDB_FANCY_LOGO_BLANK 132
#define IDB_FANCY_LOGO_PRESSED 133
#define IDB_FANCY_FACE_PANEL 134
#define IDB_FANCY_LOGO 146

// The resolution slider (ends 10 wide, filled track 30, empty track 27, thumb 22,
// disabled thumb 14).
#define IDB_SLIDER_LEFT_END 140
#define IDB_SLIDER_RIGHT_END 141
#define IDB_SLIDER_FILLED 142
#define IDB_SLIDER_EMPTY 143
#define IDB_SLIDER_THUMB_DISABLED 144
#define IDB_SLIDER_THUMB 145

#endif  // KOR_RESOURCES_CHROME_IDS_H
