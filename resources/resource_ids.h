// Numeric ids of the module's resources, shared by the resource scripts and the C++ code
// that loads them (the instance's menu and dialogs, the window's cursors, the fallback
// background picture). Plain macros so that the resource compiler reads this file too:
// keep it free of anything but #define lines and comments.
#ifndef KOR_RESOURCES_RESOURCE_IDS_H
#define KOR_RESOURCES_RESOURCE_IDS_H

// The context menu. Its first submenu is the popup the instance tracks; the submenu
// "Texture Shading" sits at position IDM_TEXTURE_SHADING_POS of that popup.
#define IDR_CONTEXT_MENU 101
#define IDM_TEXTURE_SHADING_POS 6

// Commands of the context menu (WM_COMMAND / TrackPopupMenuEx results).
#define IDM_RENDERER_OPENGL 4007
#define IDM_RENDERER_PIXUM 4008
#define IDM_RENDERER_DIRECT3D 4009
#define IDM_SHADING_WIRE_FRAME 4011
#define IDM_SHADING_FLAT 4012
#define IDM_SHADING_SMOOTH 4013
#define IDM_HOME 4014
#define IDM_TEXTURING 4019
#define IDM_ANIMATION 4020
#define IDM_BACK_FACE_CULLING 4021
#define IDM_TEXTURE_SHADING_DEFAULT 4022
#define IDM_TEXTURE_SHADING_ON 4023
#define IDM_TEXTURE_SHADING_OFF 4024
#define IDM_AUTO_RESOLUTION 4025
#define IDM_HELP 4030
#define IDM_ABOUT 4040

// The two picture dialogs and the bitmaps they show; the dialog procedures size the
// client area to the bitmap.
#define IDD_ABOUT 103
#define IDD_HELP 104
#define IDB_ABOUT 136
#define IDB_HELP 137

// Cursors: the hand over a link area of the About picture, the pointer over the 3D
// view, and the one shown while a mouse button is held over it.
#define IDC_LINK_HAND 148
#define IDC_VIEW_POINTER 151
#define IDC_VIEW_DRAGGING 152

// Resource type and id of the picture shown as the background when a scene cannot be
// read. The type is a name, not a number: FindResource(module, MAKEINTRESOURCE(158),
// "JPEG").
#define KOR_RESOURCE_TYPE_JPEG "JPEG"
#define IDR_NO_SCENE_JPEG 158

// String-table entries of the About picture's link areas. An area's id is the number of
// its rectangle entry n ("left top right bottom" in dialog client pixels, "-1 -1 -1 -1"
// for none); entry n - 2 holds its URL and entry n - 1 its target.
#define IDS_HOME_URL 1
#define IDS_HOME_TARGET 2
#define IDS_HOME_AREA 3
#define IDS_CONTACT_URL 4
#define IDS_CONTACT_TARGET 5
#define IDS_CONTACT_AREA 6

// The page that a scene needing a newer viewer sends the user to (double click on the
// fallback picture).
#define IDS_UPDATE_URL 7

#endif  // KOR_RESOURCES_RESOURCE_IDS_H
