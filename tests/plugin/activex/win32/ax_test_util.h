// Helpers of the control's tests under Wine: child processes with their output, registry
// reads, dispatch calls by name, message pumping, and the scene and picture files.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/png_writer.h"
#include "tests/support/progressive_encoder.h"
#include "tests/support/tri_mesh.h"
#include "tests/support/win32/process_run.h"

namespace kor::test {

inline std::string AxOutputPath(const std::string& name) { return std::string(KOR_TEST_OUTPUT_DIR) + "/" + name; }

inline std::wstring Widen(const std::string& text) {
  std::wstring out;
  for (char c : text) out += wchar_t(static_cast<unsigned char>(c));
  return out;
}

// Runs a command line with its output (and error output) collected in a file of the
// test's own.
inline ProcessRun RunProcess(const std::string& command, const std::string& log_name, DWORD timeout_ms = 120000) {
  return RunLogged(command, AxOutputPath(log_name), timeout_ms, true);
}

inline bool KeyExists(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// A REG_SZ value, or "<missing>".
inline std::wstring ReadString(HKEY root, const std::wstring& path, const wchar_t* name = nullptr) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return L"<missing>";
  wchar_t buffer[2048] = {};
  DWORD size = sizeof buffer - sizeof(wchar_t);
  DWORD type = 0;
  LONG result = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_SZ) return L"<missing>";
  return buffer;
}

inline std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 128 ? char(c) : '?';
  return out;
}

// Dispatch calls by property name.
inline HRESULT PutProperty(IDispatch* object, const wchar_t* name, VARIANT value) {
  DISPID id = 0;
  LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
  HRESULT result = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  if (FAILED(result)) return result;
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params = {&value, &put, 1, 1};
  EXCEPINFO exception = {};
  result = object->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, &exception, nullptr);
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  return result;
}

inline HRESULT PutInt(IDispatch* object, const wchar_t* name, int32_t number) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = number;
  return PutProperty(object, name, value);
}

inline HRESULT PutText(IDispatch* object, const wchar_t* name, const std::wstring& text) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(text.c_str());
  HRESULT result = PutProperty(object, name, value);
  VariantClear(&value);
  return result;
}

// Pumps this thread's messages until done answers true or timeout_ms pass; answers done's
// last answer.
inline bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms) {
  DWORD start = GetTickCount();
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) return true;
    if (GetTickCount() - start > timeout_ms) return done();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

// A coloured torus scene file, written once per program; its path (Windows form).
inline const std::string& AxTorusScene() {
  static const std::string path = [] {
    std::string file = AxOutputPath("ax_torus.tlm");
    EXPECT_TRUE(WriteProgressiveSceneFile(file, TorusMesh(48, 24, 1.0f, 0.35f, true), 46)) << file;
    return file;
  }();
  return path;
}

// "file:///Z:/..." for a path of the Z: drive.
inline std::wstring FileUrl(const std::string& path) {
  std::wstring url = L"file:///";
  for (char c : path) url += c == '\\' ? L'/' : wchar_t(static_cast<unsigned char>(c));
  return url;
}

// What the screen shows over the window's client area (its children included), as RGB
// rows top down.
inline std::vector<uint8_t> CaptureClient(HWND window, int32_t& width, int32_t& height) {
  RECT client;
  GetClientRect(window, &client);
  width = client.right;
  height = client.bottom;
  POINT origin = {0, 0};
  ClientToScreen(window, &origin);
  std::vector<uint8_t> rgb;
  if (width <= 0 || height <= 0) return rgb;
  HDC window_dc = GetDC(nullptr);
  HDC memory_dc = CreateCompatibleDC(window_dc);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory_dc, bitmap);
  BitBlt(memory_dc, 0, 0, width, height, window_dc, origin.x, origin.y, SRCCOPY);
  GdiFlush();
  const uint8_t* pixels = static_cast<const uint8_t*>(bits);
  rgb.resize(size_t(width) * size_t(height) * 3);
  for (int32_t i = 0; i < width * height; ++i) {
    rgb[size_t(i) * 3 + 0] = pixels[i * 4 + 2];
    rgb[size_t(i) * 3 + 1] = pixels[i * 4 + 1];
    rgb[size_t(i) * 3 + 2] = pixels[i * 4 + 0];
  }
  SelectObject(memory_dc, old);
  DeleteObject(bitmap);
  DeleteDC(memory_dc);
  ReleaseDC(nullptr, window_dc);
  return rgb;
}

}  // namespace kor::test
