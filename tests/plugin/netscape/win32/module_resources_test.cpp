// The resources of npkor.dll, read back from the built module in English, Japanese and
// Russian: the context menu's structure, the dialogs with their pictures, the About
// link strings, the cursors and the fallback picture.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "reader/texture/jpeg_decoder.h"
#include "resources/resource_ids.h"

namespace {

constexpr LANGID kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
constexpr LANGID kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);
constexpr LANGID kRussian = MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT);
constexpr LANGID kLanguages[] = {kEnglish, kJapanese, kRussian};

const char* LanguageName(LANGID lang) {
  return lang == kEnglish ? "English" : lang == kJapanese ? "Japanese" : "Russian";
}

class ModuleResources : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    module_ = LoadLibraryA(KOR_NPKOR_MODULE);
    ASSERT_NE(module_, nullptr) << KOR_NPKOR_MODULE << " error " << GetLastError();
  }
  static void TearDownTestSuite() {
    if (module_ != nullptr) {
      FreeLibrary(module_);
      module_ = nullptr;
    }
  }

  // The bytes of one resource in exactly the given language, or empty.
  static std::vector<uint8_t> Bytes(LPCSTR type, LPCSTR name, LANGID lang) {
    HRSRC found = FindResourceExA(module_, type, name, lang);
    if (found == nullptr) {
      return {};
    }
    HGLOBAL loaded = LoadResource(module_, found);
    const uint8_t* data = static_cast<const uint8_t*>(LockResource(loaded));
    DWORD size = SizeofResource(module_, found);
    return data == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(data, data + size);
  }

  static BOOL CALLBACK AddLanguage(HMODULE, LPCSTR, LPCSTR, WORD lang, LONG_PTR context) {
    reinterpret_cast<std::set<LANGID>*>(context)->insert(lang);
    return TRUE;
  }
  static std::set<LANGID> Languages(LPCSTR type, LPCSTR name) {
    std::set<LANGID> languages;
    EnumResourceLanguagesA(module_, type, name, AddLanguage, reinterpret_cast<LONG_PTR>(&languages));
    return languages;
  }

  // String-table entry id in one language: the block of sixteen counted UTF-16 strings
  // that holds it, as LoadString would find it with that language.
  static std::wstring String(UINT id, LANGID lang) {
    std::vector<uint8_t> block = Bytes(RT_STRING, MAKEINTRESOURCEA(id / 16 + 1), lang);
    size_t at = 0;
    for (UINT i = 0; i < 16 && at + 2 <= block.size(); ++i) {
      uint16_t length = uint16_t(block[at] | (block[at + 1] << 8));
      at += 2;
      if (i == id % 16) {
        if (at + length * 2u > block.size()) {
          return L"<truncated block>";
        }
        std::wstring text(length, L'\0');
        std::memcpy(&text[0], &block[at], length * 2u);
        return text;
      }
      at += length * 2u;
    }
    return L"<missing>";
  }

  static std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
      out += c < 128 ? char(c) : '?';
    }
    return out;
  }

  static HMODULE module_;
};

HMODULE ModuleResources::module_ = nullptr;

// --- the menu ---------------------------------------------------------------------------

struct MenuRow {
  UINT id;  // 0: separator or submenu
  const wchar_t* english;
};

// The popup in menu order, with the English texts the user sees.
const MenuRow kPopup[] = {
    {IDM_SHADING_WIRE_FRAME, L"&Wire Frame"},
    {IDM_SHADING_FLAT, L"&Flat Shading"},
    {IDM_SHADING_SMOOTH, L"S&mooth Shading"},
    {IDM_BACK_FACE_CULLING, L"Back Face &Culling"},
    {0, nullptr},
    {IDM_TEXTURING, L"&Texturing"},
    {0, L"Texture Shading"},
    {0, nullptr},
    {IDM_RENDERER_OPENGL, L"&Open GL"},
    {IDM_RENDERER_PIXUM, L"&Pixum"},
    {IDM_RENDERER_DIRECT3D, L"&Direct 3D"},
    {0, nullptr},
    {IDM_HOME, L"Hom&e"},
    {IDM_ANIMATION, L"A&nimation"},
    {IDM_AUTO_RESOLUTION, L"A&uto Resolution"},
    {0, nullptr},
    {IDM_HELP, L"&Help"},
    {IDM_ABOUT, L"&About PlugIn"},
};
const MenuRow kTextureShading[] = {
    {IDM_TEXTURE_SHADING_DEFAULT, L"Default"},
    {IDM_TEXTURE_SHADING_ON, L"On"},
    {IDM_TEXTURE_SHADING_OFF, L"Off"},
};

struct MenuItem {
  UINT type = 0;
  UINT id = 0;
  HMENU submenu = nullptr;
  std::wstring text;
};

MenuItem ItemAt(HMENU menu, int position) {
  MenuItem item;
  wchar_t text[128] = {};
  MENUITEMINFOW info = {};
  info.cbSize = sizeof info;
  info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
  info.dwTypeData = text;
  info.cch = 127;
  if (GetMenuItemInfoW(menu, UINT(position), TRUE, &info)) {
    item.type = info.fType;
    item.id = info.wID;
    item.submenu = info.hSubMenu;
    item.text = text;
  }
  return item;
}

// The access key of a menu text: the character after a single '&', 0 when none; more
// than one gives -1.
int AccessKey(const std::wstring& text) {
  int key = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == L'&') {
      if (text[i + 1] == L'&') {
        ++i;
        continue;
      }
      if (key != 0) {
        return -1;
      }
      // CharUpper converts a single character passed in the low word of the pointer.
      key = int(LOWORD(reinterpret_cast<uintptr_t>(CharUpperW(reinterpret_cast<LPWSTR>(uintptr_t(text[i + 1]))))));
    }
  }
  return key;
}

TEST_F(ModuleResources, MenuDialogsAndLinkStringsExistInExactlyTheThreeLanguages) {
  const std::set<LANGID> three = {kEnglish, kJapanese, kRussian};
  EXPECT_EQ(Languages(RT_MENU, MAKEINTRESOURCEA(IDR_CONTEXT_MENU)), three);
  EXPECT_EQ(Languages(RT_DIALOG, MAKEINTRESOURCEA(IDD_ABOUT)), three);
  EXPECT_EQ(Languages(RT_DIALOG, MAKEINTRESOURCEA(IDD_HELP)), three);
  EXPECT_EQ(Languages(RT_STRING, MAKEINTRESOURCEA(IDS_HOME_URL / 16 + 1)), three);
}

// Every language has the same popup: ids, separators and the submenu at the same
// positions, so that the instance's item states and the position of "Texture Shading"
// hold whichever language the system picks.
TEST_F(ModuleResources, EveryLanguageHasThePopupWithItsIdsSeparatorsAndSubmenuInOrder) {
  for (LANGID lang : kLanguages) {
    SCOPED_TRACE(LanguageName(lang));
    std::vector<uint8_t> menu_template = Bytes(RT_MENU, MAKEINTRESOURCEA(IDR_CONTEXT_MENU), lang);
    ASSERT_FALSE(menu_template.empty());
    HMENU menu = LoadMenuIndirectW(menu_template.data());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(GetMenuItemCount(menu), 1);
    HMENU popup = GetSubMenu(menu, 0);
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(GetMenuItemCount(popup), int(sizeof kPopup / sizeof kPopup[0]));
    for (int position = 0; position < GetMenuItemCount(popup); ++position) {
      SCOPED_TRACE(position);
      const MenuRow& row = kPopup[position];
      MenuItem item = ItemAt(popup, position);
      bool separator = row.english == nullptr;
      bool submenu = row.id == 0 && !separator;
      EXPECT_EQ((item.type & MFT_SEPARATOR) != 0, separator);
      EXPECT_EQ(item.submenu != nullptr, submenu);
      if (!separator && !submenu) {
        EXPECT_EQ(item.id, row.id);
        EXPECT_EQ(GetMenuItemID(popup, position), row.id);
      }
      if (!separator) {
        EXPECT_FALSE(item.text.empty());
      }
      if (lang == kEnglish && !separator) {
        EXPECT_EQ(item.text, row.english);
      }
    }
    HMENU shading = GetSubMenu(popup, IDM_TEXTURE_SHADING_POS);
    ASSERT_NE(shading, nullptr);
    ASSERT_EQ(GetMenuItemCount(shading), 3);
    for (int position = 0; position < 3; ++position) {
      MenuItem item = ItemAt(shading, position);
      EXPECT_EQ(item.id, kTextureShading[position].id) << position;
      EXPECT_EQ(item.submenu, nullptr);
      EXPECT_FALSE(item.text.empty());
      if (lang == kEnglish) {
        EXPECT_EQ(item.text, kTextureShading[position].english);
      }
    }
    // The renderers are product names in every language.
    for (int position : {8, 9, 10}) {
      EXPECT_EQ(ItemAt(popup, position).text, kPopup[position].english);
    }
    DestroyMenu(menu);
  }
}

// A key pressed in the open menu picks one item: no two items of the popup may share an
// access key, and no text may carry two.
TEST_F(ModuleResources, AccessKeysOfThePopupAreUniqueInEveryLanguage) {
  for (LANGID lang : kLanguages) {
    SCOPED_TRACE(LanguageName(lang));
    std::vector<uint8_t> menu_template = Bytes(RT_MENU, MAKEINTRESOURCEA(IDR_CONTEXT_MENU), lang);
    HMENU menu = LoadMenuIndirectW(menu_template.data());
    ASSERT_NE(menu, nullptr);
    HMENU popup = GetSubMenu(menu, 0);
    std::set<int> keys;
    int with_keys = 0;
    for (int position = 0; position < GetMenuItemCount(popup); ++position) {
      MenuItem item = ItemAt(popup, position);
      int key = AccessKey(item.text);
      EXPECT_NE(key, -1) << Narrow(item.text);
      if (key > 0) {
        ++with_keys;
        EXPECT_TRUE(keys.insert(key).second) << "position " << position << " repeats a key";
      }
    }
    EXPECT_EQ(with_keys, 13);  // every command; separators and the submenu have none
    DestroyMenu(menu);
  }
}

// --- the dialogs ------------------------------------------------------------------------

INT_PTR CALLBACK QuietDialogProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

struct DialogCase {
  int dialog;
  int bitmap;
  LANGID lang;
  const wchar_t* caption;
};

const DialogCase kDialogs[] = {
    {IDD_ABOUT, IDB_ABOUT, kEnglish, L"About Trellum"},
    {IDD_HELP, IDB_HELP, kEnglish, L"Trellum Help"},
    {IDD_ABOUT, IDB_ABOUT, kJapanese, L"Trellum のバージョン情報"},
    {IDD_HELP, IDB_HELP, kJapanese, L"Trellum ヘルプ"},
    {IDD_ABOUT, IDB_ABOUT, kRussian, L"О программе Trellum"},
    {IDD_HELP, IDB_HELP, kRussian, L"Справка Trellum"},
};

SIZE BitmapSize(HBITMAP bitmap) {
  BITMAP info = {};
  GetObjectW(bitmap, sizeof info, &info);
  return SIZE{info.bmWidth, info.bmHeight};
}

// Each dialog shows its picture at the top left of the client area, where the link
// rectangles are measured, and the picture lets the mouse through to the dialog, whose
// procedure hit-tests the links and closes on a click.
TEST_F(ModuleResources, DialogsShowTheirPictureAtTheClientOriginAndPassTheMouseOn) {
  for (const DialogCase& c : kDialogs) {
    SCOPED_TRACE(std::string(LanguageName(c.lang)) + " dialog " + std::to_string(c.dialog));
    std::vector<uint8_t> dialog_template = Bytes(RT_DIALOG, MAKEINTRESOURCEA(c.dialog), c.lang);
    ASSERT_FALSE(dialog_template.empty());
    HWND dialog = CreateDialogIndirectParamW(
        module_, reinterpret_cast<LPCDLGTEMPLATEW>(dialog_template.data()), nullptr, QuietDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    wchar_t caption[64] = {};
    GetWindowTextW(dialog, caption, 64);
    EXPECT_EQ(std::wstring(caption), c.caption);
    LONG style = GetWindowLongW(dialog, GWL_STYLE);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU) << "the close box ends the dialog";

    HWND picture = GetWindow(dialog, GW_CHILD);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(GetWindow(picture, GW_HWNDNEXT), nullptr) << "one control only";
    LONG picture_style = GetWindowLongW(picture, GWL_STYLE);
    EXPECT_EQ(picture_style & SS_TYPEMASK, SS_BITMAP);
    EXPECT_FALSE(picture_style & SS_NOTIFY);
    HBITMAP shown = reinterpret_cast<HBITMAP>(SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0));
    ASSERT_NE(shown, nullptr);
    HBITMAP loaded = static_cast<HBITMAP>(LoadImageW(module_, MAKEINTRESOURCEW(c.bitmap), IMAGE_BITMAP, 0, 0, 0));
    ASSERT_NE(loaded, nullptr);
    SIZE expected = BitmapSize(loaded);
    SIZE got = BitmapSize(shown);
    EXPECT_EQ(got.cx, expected.cx);
    EXPECT_EQ(got.cy, expected.cy);

    RECT placed = {};
    GetWindowRect(picture, &placed);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&placed), 2);
    EXPECT_EQ(placed.left, 0);
    EXPECT_EQ(placed.top, 0);
    EXPECT_EQ(placed.right - placed.left, expected.cx) << "the control takes the picture's size";
    EXPECT_EQ(placed.bottom - placed.top, expected.cy);

    POINT inside = {expected.cx / 2, expected.cy / 2};
    ClientToScreen(dialog, &inside);
    EXPECT_EQ(SendMessageW(picture, WM_NCHITTEST, 0, MAKELPARAM(inside.x, inside.y)), HTTRANSPARENT);
    DeleteObject(loaded);
    DestroyWindow(dialog);
  }
}

// --- the About links --------------------------------------------------------------------

bool ParseArea(const std::wstring& text, RECT* area) {
  int left = 0, top = 0, right = 0, bottom = 0;
  char tail = 0;
  std::string narrow(text.begin(), text.end());
  if (std::sscanf(narrow.c_str(), "%d %d %d %d %c", &left, &top, &right, &bottom, &tail) != 4) {
    return false;
  }
  *area = RECT{left, top, right, bottom};
  return true;
}

TEST_F(ModuleResources, LinkAreasUrlsAndTargetsReadTheSameInEveryLanguage) {
  for (LANGID lang : kLanguages) {
    SCOPED_TRACE(LanguageName(lang));
    RECT area = {};
    std::wstring home_area = String(IDS_HOME_AREA, lang);
    ASSERT_TRUE(ParseArea(home_area, &area)) << Narrow(home_area);
    EXPECT_EQ(area.left, -1);
    EXPECT_EQ(area.top, -1);
    EXPECT_EQ(area.right, -1);
    EXPECT_EQ(area.bottom, -1);
    std::wstring contact_area = String(IDS_CONTACT_AREA, lang);
    ASSERT_TRUE(ParseArea(contact_area, &area)) << Narrow(contact_area);
    EXPECT_EQ(area.left, 28);
    EXPECT_EQ(area.top, 369);
    EXPECT_EQ(area.right, 206);
    EXPECT_EQ(area.bottom, 381);
    // The dialog reads the rectangles into 80 characters, URLs into 256 and the update
    // page into 200: a longer entry would be cut.
    EXPECT_LT(home_area.size(), 80u);
    EXPECT_LT(contact_area.size(), 80u);

    EXPECT_EQ(String(IDS_HOME_URL, lang).rfind(L"http://", 0), 0u) << Narrow(String(IDS_HOME_URL, lang));
    EXPECT_EQ(String(IDS_HOME_TARGET, lang), L"_blank");
    EXPECT_EQ(String(IDS_CONTACT_URL, lang).rfind(L"mailto:", 0), 0u);
    EXPECT_GT(String(IDS_CONTACT_URL, lang).find(L'@'), 7u);
    EXPECT_EQ(String(IDS_CONTACT_TARGET, lang), lang == kEnglish ? L"does not matter" : L"<<mailto>>");
    EXPECT_EQ(String(IDS_UPDATE_URL, lang).rfind(L"http://", 0), 0u);
    for (UINT id : {IDS_HOME_URL, IDS_CONTACT_URL}) {
      EXPECT_LT(String(id, lang).size(), 256u);
      EXPECT_EQ(String(id, lang), String(id, kEnglish)) << "the addresses are the product's";
    }
    EXPECT_LT(String(IDS_UPDATE_URL, lang).size(), 200u);
    EXPECT_EQ(String(IDS_UPDATE_URL, lang), String(IDS_UPDATE_URL, kEnglish));
  }
}

// The rows of a bottom-up 24-bit copy of a bitmap, top row first.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgr;
  int Brightness(int x, int y) const {
    const uint8_t* p = &bgr[(size_t(height - 1 - y) * ((width * 3 + 3) & ~3)) + size_t(x) * 3];
    return p[0] + p[1] + p[2];
  }
};

Pixels ReadPixels(HBITMAP bitmap) {
  Pixels pixels;
  SIZE size = BitmapSize(bitmap);
  pixels.width = size.cx;
  pixels.height = size.cy;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = size.cx;
  info.bmiHeader.biHeight = size.cy;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  pixels.bgr.resize(size_t((size.cx * 3 + 3) & ~3) * size_t(size.cy));
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, bitmap, 0, UINT(size.cy), pixels.bgr.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  return pixels;
}

// The contact line is drawn where the click is taken: its ink spans the link rectangle
// of the About picture from the left edge to the right and from the top row to the
// bottom one, and there is none in a margin around it, so nothing that looks like part
// of the link lies outside the area.
TEST_F(ModuleResources, AboutPictureHoldsTheContactLineExactlyInsideItsLinkArea) {
  HBITMAP about = static_cast<HBITMAP>(LoadImageW(module_, MAKEINTRESOURCEW(IDB_ABOUT), IMAGE_BITMAP, 0, 0, 0));
  ASSERT_NE(about, nullptr);
  Pixels pixels = ReadPixels(about);
  DeleteObject(about);
  ASSERT_GT(pixels.width, 206);
  ASSERT_GT(pixels.height, 381);

  const RECT area = {28, 369, 206, 381};
  const int margin = 6;
  int background = pixels.Brightness(area.left - margin, area.top - margin);
  RECT inked = {area.right, area.bottom, area.left - 1, area.top - 1};
  int outside = 0;
  for (int y = area.top - margin; y < area.bottom + margin; ++y) {
    for (int x = area.left - margin; x < area.right + margin; ++x) {
      if (pixels.Brightness(x, y) - background <= 120) {
        continue;
      }
      if (x >= area.left && x < area.right && y >= area.top && y < area.bottom) {
        inked = RECT{std::min(inked.left, LONG(x)), std::min(inked.top, LONG(y)), std::max(inked.right, LONG(x)),
                     std::max(inked.bottom, LONG(y))};
      } else {
        ++outside;
      }
    }
  }
  EXPECT_EQ(outside, 0);
  EXPECT_LE(inked.left, area.left + 1);
  EXPECT_GE(inked.right, area.right - 2);
  EXPECT_LE(inked.top, area.top + 1);
  EXPECT_GE(inked.bottom, area.bottom - 2);
}

// --- cursors and the fallback picture ---------------------------------------------------

// A pixel of the cursor's mask: true where the cursor is opaque (AND bit clear).
bool Opaque(HBITMAP mask, int x, int y) {
  Pixels pixels = ReadPixels(mask);
  return pixels.Brightness(x, y) == 0;
}

TEST_F(ModuleResources, CursorsLoadInEveryLanguageWithTheirHotSpotOnThePicture) {
  for (int id : {IDC_LINK_HAND, IDC_VIEW_POINTER, IDC_VIEW_DRAGGING}) {
    SCOPED_TRACE(id);
    for (LANGID lang : kLanguages) {
      EXPECT_NE(FindResourceExA(module_, RT_GROUP_CURSOR, MAKEINTRESOURCEA(id), lang), nullptr)
          << LanguageName(lang);
    }
    HCURSOR cursor = static_cast<HCURSOR>(LoadImageW(module_, MAKEINTRESOURCEW(id), IMAGE_CURSOR, 32, 32, 0));
    ASSERT_NE(cursor, nullptr);
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(cursor, &info));
    EXPECT_FALSE(info.fIcon);
    ASSERT_NE(info.hbmMask, nullptr);
    SIZE mask = BitmapSize(info.hbmMask);
    EXPECT_EQ(mask.cx, 32);
    ASSERT_LT(int(info.xHotspot), 32);
    ASSERT_LT(int(info.yHotspot), 32);
    EXPECT_TRUE(Opaque(info.hbmMask, int(info.xHotspot), int(info.yHotspot)))
        << "hot spot " << info.xHotspot << "," << info.yHotspot << " is on a transparent pixel";
    DeleteObject(info.hbmMask);
    if (info.hbmColor != nullptr) {
      DeleteObject(info.hbmColor);
    }
    DestroyCursor(cursor);
  }
  // The hand points with its fingertip: the hot spot is on the picture's top row.
  HCURSOR hand = static_cast<HCURSOR>(LoadImageW(module_, MAKEINTRESOURCEW(IDC_LINK_HAND), IMAGE_CURSOR, 32, 32, 0));
  ICONINFO info = {};
  ASSERT_TRUE(GetIconInfo(hand, &info));
  EXPECT_EQ(info.yHotspot, 0u);
  DeleteObject(info.hbmMask);
  DestroyCursor(hand);
}

TEST_F(ModuleResources, FallbackPictureDecodesWithTheReadersJpegDecoderInEveryLanguage) {
  for (LANGID lang : kLanguages) {
    SCOPED_TRACE(LanguageName(lang));
    HRSRC found = FindResourceExA(module_, KOR_RESOURCE_TYPE_JPEG, MAKEINTRESOURCEA(IDR_NO_SCENE_JPEG), lang);
    ASSERT_NE(found, nullptr);
    const uint8_t* data = static_cast<const uint8_t*>(LockResource(LoadResource(module_, found)));
    ASSERT_NE(data, nullptr);
    std::unique_ptr<kor::Image> image(
        kor::DecodeJpegFromMemory(data, int32_t(SizeofResource(module_, found)), nullptr));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width(), 320);
    EXPECT_EQ(image->Height(), 240);
    ASSERT_EQ(image->BytesPerPixel(), 3);
    // Dark corners, a light ring around the middle and the blue badge at its lower right
    // (rows are stored bottom-up).
    auto rgb = [&](int x, int y) { return image->PixelAddress(x, image->Height() - 1 - y); };
    const uint8_t* corner = rgb(4, 235);
    EXPECT_LT(corner[0] + corner[1] + corner[2], 150);
    const uint8_t* ring = rgb(160 + 62, 100);
    EXPECT_GT(ring[0] + ring[1] + ring[2], 500);
    const uint8_t* badge = rgb(214, 150);
    EXPECT_GT(badge[2], badge[0] + 80) << "blue";
  }
}

}  // namespace
