// The control's module as Wine's own programs use it: regsvr32 writes and removes its
// registry entries, the lock count decides when it may unload, cscript's JScript and
// VBScript create the control by its ProgID and walk its properties, and Wine's ATL
// container shows a scene in it.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "resources/chrome_ids.h"
#include "tests/plugin/activex/win32/ax_test_util.h"

namespace {

using kor::test::AxOutputPath;
using kor::test::KeyExists;
using kor::test::Narrow;
using kor::test::ProcessRun;
using kor::test::ReadString;
using kor::test::RunProcess;
using kor::test::Widen;

// The class id in the text form that the registry keys use. The same id stands in binary form in
// kClsidTrellum and once more in the reg.exe command below, so the three must change together. The
// type library's id differs from it in the last digit of the first group.
const wchar_t kClsid[] = L"{5E2B7D41-93C8-4A6F-8D2E-1F7C0B9A3E65}";
const wchar_t kLibid[] = L"{5E2B7D42-93C8-4A6F-8D2E-1F7C0B9A3E65}";
// Binary form of kClsid, for the calls that go straight to the module's DllGetClassObject.
const GUID kClsidTrellum = {0x5E2B7D41, 0x93C8, 0x4A6F, {0x8D, 0x2E, 0x1F, 0x7C, 0x0B, 0x9A, 0x3E, 0x65}};

// The path comes from the build. Registration, loading and the comparison with the registered
// server path all use it, so they speak of the same file.
std::string Module() { return KOR_NPKOR_MODULE; }

// A substring search: text after the match does not matter, so "MinFaces -1 failed" also matches
// JScript's line, which goes on with an error number.
bool Has(const std::string& output, const std::string& line) { return output.find(line) != std::string::npos; }

// Brings two spellings of one path to the same text: "C:/Build/A.dll" becomes "c:\build\a.dll".
// Only ASCII letters are folded; other bytes stay as they are.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c == '/') c = '\\';
  }
  return text;
}

// The /s switch keeps regsvr32 from showing message boxes, which would wait for a click, so the
// exit code is the result to check. The path is quoted because it may contain spaces.
ProcessRun Regsvr32(bool unregister, const char* log) {
  std::string command = std::string("regsvr32.exe /s ") + (unregister ? "/u " : "") + "\"" + Module() + "\"";
  return RunProcess(command, log);
}

// The tests that create the control by name need it registered, also when run alone.
void EnsureRegistered() {
  // The CurVer key stands for the whole registration: when it exists, regsvr32 is not run again.
  if (!KeyExists(HKEY_CLASSES_ROOT, L"Trellum.Trellum\\CurVer")) {
    ASSERT_EQ(Regsvr32(false, "ax_regsvr32_ensure.log").exit_code, 0u);
  }
}

// Path of the class's key relative to HKEY_CLASSES_ROOT. The part below must bring its own leading
// backslash, as in ClassKey(L"\\ProgID"); without an argument the result is the class key itself.
std::wstring ClassKey(const wchar_t* below = L"") { return std::wstring(L"CLSID\\") + kClsid + below; }

// One full cycle on the real registry: register, compare the entries, unregister, check what went
// and what stayed, register again. The exit codes of the first two regsvr32 runs are asserted,
// since the registry checks after them mean nothing if the run failed.
TEST(AxModule, Regsvr32WritesTheKeysAndUnregistrationRemovesWhatItWrote) {
  ProcessRun registered = Regsvr32(false, "ax_regsvr32.log");
  ASSERT_EQ(registered.exit_code, 0u) << registered.output;

  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, L"Trellum.Trellum.1"), L"Trellum Class");
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, L"Trellum.Trellum.1\\CLSID"), kClsid);
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L"Trellum.Trellum.1\\Insertable"));
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, L"Trellum.Trellum"), L"Trellum Class");
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, L"Trellum.Trellum\\CurVer"), L"Trellum.Trellum.1");
  // The class id under the version-independent name too: without it a script's
  // CreateObject("Trellum.Trellum") finds no class.
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, L"Trellum.Trellum\\CLSID"), kClsid);
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L"Trellum.Trellum\\shell\\open\\command"));
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, ClassKey()), L"Trellum Class");
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, ClassKey(L"\\ProgID")), L"Trellum.Trellum.1");
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, ClassKey(L"\\VersionIndependentProgID")), L"Trellum.Trellum");
  std::string server = Narrow(ReadString(HKEY_CLASSES_ROOT, ClassKey(L"\\InprocServer32")));
  // Both sides are folded because the registered path may differ from the build's in case and in
  // the direction of its slashes.
  EXPECT_EQ(Lower(server), Lower(Module()));
  // "Both" lets COM create the object directly in a single-threaded or a multithreaded apartment.
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, ClassKey(L"\\InprocServer32"), L"ThreadingModel"), L"Both");
  // The key's own value is the default for drawing aspects without a subkey; the subkey 1 holds
  // the value for aspect 1.
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, ClassKey(L"\\MiscStatus")), L"0");
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, ClassKey(L"\\MiscStatus\\1")), L"131473");
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, ClassKey(L"\\EnableFullPage\\.tlm")));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, ClassKey(L"\\Control")));
  // The toolbox entry is the module path, a comma and the number of the bitmap resource in it.
  EXPECT_EQ(Lower(Narrow(ReadString(HKEY_CLASSES_ROOT, ClassKey(L"\\ToolboxBitmap32")))), Lower(Module()) + ", 1");
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, ClassKey(L"\\TypeLib")), kLibid);
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, ClassKey(L"\\Version")), L"1.0");
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, ClassKey(L"\\Insertable")));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, ClassKey(L"\\Implemented Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}")));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, ClassKey(L"\\Implemented Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}")));
  const wchar_t mime[] = L"MIME\\Database\\Content Type\\application/trellum";
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, mime, L"CLSID"), kClsid);
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, mime, L"Extension"), L".tlm");
  // The extension leads to the version-independent ProgID, whose own subkeys then give the class
  // id and the open command.
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, L".tlm"), L"Trellum.Trellum");
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, L".tlm", L"Content Type"), L"application/trellum");
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, std::wstring(L"TypeLib\\") + kLibid + L"\\1.0"));

  // The open command: the default browser's, with the page argument quoted.
  std::wstring command = ReadString(HKEY_CLASSES_ROOT, L"Trellum.Trellum\\shell\\open\\command");
  // What the open command must be depends on the machine: it is derived from the class that .htm
  // names. ReadString reports an absent entry as "<missing>", so both the .htm class and its
  // command must be present for the first branch.
  std::wstring html_class = ReadString(HKEY_CLASSES_ROOT, L".htm");
  if (html_class != L"<missing>" &&
      ReadString(HKEY_CLASSES_ROOT, html_class + L"\\shell\\open\\command") != L"<missing>") {
    // Keeps size() - 5 from wrapping round to a huge offset when the command is too short. The
    // five characters are a space, a quote, %1 and the closing quote.
    ASSERT_GE(command.size(), 5u);
    EXPECT_EQ(command.substr(command.size() - 5), L" \"%1\"") << Narrow(command);
  } else {
    EXPECT_EQ(command, L"") << Narrow(command);
  }

  // The system's own registry tool sees the same entries.
  ProcessRun query = RunProcess("reg.exe query \"HKCR\\CLSID\\{5E2B7D41-93C8-4A6F-8D2E-1F7C0B9A3E65}\\InprocServer32\"",
                                "ax_reg_query.log");
  EXPECT_EQ(query.exit_code, 0u) << query.output;
  // The threading model checked above must turn up in the output of this separate process as well.
  EXPECT_NE(query.output.find("Both"), std::string::npos) << query.output;

  ProcessRun removed = Regsvr32(true, "ax_regsvr32_u.log");
  ASSERT_EQ(removed.exit_code, 0u) << removed.output;
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Trellum.Trellum.1"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Trellum.Trellum"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ClassKey()));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, mime));
  // Looks for the library's own key and not just its 1.0 subkey, so an emptied parent left behind
  // would fail here.
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, std::wstring(L"TypeLib\\") + kLibid));
  // What others share stays: the class and MIME roots, the extension key (its value of ours goes).
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L"CLSID"));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L"MIME\\Database\\Content Type"));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L".tlm"));
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, L".tlm", L"Content Type"), L"<missing>");

  // Registered again for the tests that create the control by name.
  EXPECT_EQ(Regsvr32(false, "ax_regsvr32_again.log").exit_code, 0u);
}

using CanUnloadFunction = HRESULT(STDAPICALLTYPE*)();
using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// Follows the module's count of live things by calling its exports directly instead of through
// COM's creation functions, so the references in play are the ones the test takes itself. S_OK
// means the module may unload, S_FALSE that something still holds it.
TEST(AxModule, ModuleMayUnloadOnlyWhenNoObjectNorLockLives) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  HMODULE module = LoadLibraryA(Module().c_str());
  ASSERT_NE(module, nullptr);
  // The step through void* converts between unrelated function pointer types without the warning
  // that compilers can give for a direct cast.
  auto can_unload = reinterpret_cast<CanUnloadFunction>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
  auto get_class = reinterpret_cast<GetClassObjectFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  ASSERT_NE(can_unload, nullptr);
  ASSERT_NE(get_class, nullptr);
  // Freshly loaded, with no factory, object or lock yet: the base state that the later checks
  // return to.
  EXPECT_EQ(can_unload(), S_OK);

  IClassFactory* factory = nullptr;
  // Starts as a non-null value that is never dereferenced, so the null check below proves that the
  // failing call cleared the pointer.
  IUnknown* none = reinterpret_cast<IUnknown*>(1);
  // IID_IUnknown serves here as a class id that the module does not provide.
  EXPECT_EQ(get_class(IID_IUnknown, IID_IClassFactory, reinterpret_cast<void**>(&none)), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(none, nullptr);
  ASSERT_EQ(get_class(kClsidTrellum, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  // The factory alone, before it has created anything, already holds the module.
  EXPECT_EQ(can_unload(), S_FALSE);

  // Aggregation is refused whenever an outer object is given, so any live interface will do; the
  // factory is at hand.
  IUnknown* outer = reinterpret_cast<IUnknown*>(factory);
  IUnknown* aggregated = nullptr;
  EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&aggregated)), CLASS_E_NOAGGREGATION);
  IUnknown* first = nullptr;
  IUnknown* second = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&first)), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&second)), S_OK);
  // The factory goes first, so the next answers depend on the two objects alone. The module stays
  // held after the first is released and is free after the second.
  factory->Release();
  EXPECT_EQ(can_unload(), S_FALSE);
  first->Release();
  EXPECT_EQ(can_unload(), S_FALSE);
  second->Release();
  EXPECT_EQ(can_unload(), S_OK);

  // The lock is taken through one factory and given back through another. In between no factory or
  // object is alive, and the S_FALSE shows that the lock belongs to the module and outlasts the
  // factory that set it.
  ASSERT_EQ(get_class(kClsidTrellum, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  factory->LockServer(TRUE);
  factory->Release();
  EXPECT_EQ(can_unload(), S_FALSE);
  ASSERT_EQ(get_class(kClsidTrellum, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  factory->LockServer(FALSE);
  factory->Release();
  EXPECT_EQ(can_unload(), S_OK);

  // Unloading comes last: can_unload and get_class point into the module and are invalid from here
  // on.
  FreeLibrary(module);
  CoUninitialize();
}

// The module without URLMON.DLL (a second run of this program with the loader refusing
// the library, see ax_tests.cmake): creation fails with "file not found", and the error
// box stays up on a thread of its own after the failed object is gone.
TEST(AxModuleWithoutUrlLibrary, CreationFailsAndTheErrorBoxOutlivesTheObject) {
  // The test's condition is a property of the whole process, so an environment variable tells the
  // special run from the normal one.
  if (!std::getenv("KOR_AX_WITHOUT_URLMON")) GTEST_SKIP() << "only in the run without urlmon.dll";
  // Proves the condition before relying on it: had the library loaded, the creation below could
  // succeed for a good reason.
  ASSERT_EQ(LoadLibraryA("urlmon.dll"), nullptr) << "urlmon.dll was not refused";
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  HMODULE module = LoadLibraryA(Module().c_str());
  ASSERT_NE(module, nullptr);
  auto get_class = reinterpret_cast<GetClassObjectFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  IClassFactory* factory = nullptr;
  ASSERT_EQ(get_class(kClsidTrellum, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  // Non-null at first, so that the check for null shows the failed creation cleared it.
  IUnknown* control = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&control)),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(control, nullptr);
  // With the creation failed and the factory released, the test holds no reference into the module
  // while it looks for the box.
  factory->Release();
  HWND box = nullptr;
  // The wait below polls every 50 ms for up to 20 seconds. The unsigned difference stays right
  // when the tick count wraps: from 0xFFFFFFF0 to 0x10 it gives 0x20, which is 32 ms.
  DWORD start = GetTickCount();
  while (!(box = FindWindowA(nullptr, "Trellum Error")) && GetTickCount() - start < 20000) Sleep(50);
  ASSERT_NE(box, nullptr) << "no error box";
  // Still there a moment after the object went.
  Sleep(500);
  EXPECT_TRUE(IsWindow(box));
  // Flushed at once, so the line is out even if the process ends abnormally while the box is being
  // dismissed.
  std::printf("box shown\n");
  std::fflush(stdout);
  // The message a click on OK would send. It is posted, so this thread does not wait for the box's
  // thread. The module is not freed afterwards, since that thread may still be running its code.
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  CoUninitialize();
}

// Returns void because gtest's fatal assertions can only be used in such a function. Binary mode
// writes the line ends as they stand in the text.
void WriteFile(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}


// Both script languages: create by ProgID, walk every property, then the table's edges.
TEST(AxModule, ScriptsCreateTheControlAndWalkItsProperties) {
  EnsureRegistered();
  // One quoted list serves both scripts: it is pasted into JScript as an array literal and cut
  // apart at its quotes for VBScript. It has 35 names, which the "read 35" check below repeats, so
  // a new property changes both.
  const char* const names =
      "\"Source\", \"BorderStyle\", \"BackgroundImage\", \"BackgroundColor\", \"RotationMode\", \"RotationSpeed\", "
      "\"fps\", \"YawLimit\", \"PlatterAxis\", \"AutoResolution\", \"MinFaces\", \"Camera\", \"Scale2D\", "
      "\"MouseAlign\", \"RotationType\", \"AllowZoom\", \"AllowPan\", \"AllowRotateX\", \"AllowRotateY\", "
      "\"AllowRotateZ\", \"Renderer\", \"RenderingMode\", \"MouseOverColor\", \"MouseOverColorFlag\", \"AntiAlias\", "
      "\"BackFaceCulling\", \"TextureShading\", \"ShowLogo\", \"ShowFaceCount\", \"EnableMenu\", "
      "\"MouseInteraction\", \"MouseRes\", \"LinkURL\", \"LinkName\", \"LinkTarget\"";
  // A property that cannot be read throws outside any try and ends the script before it echoes the
  // count. The error number is signed in JScript; >>> 0 makes it unsigned, so -2147467259 prints
  // as 80004005.
  std::string js = std::string("var t = new ActiveXObject(\"Trellum.Trellum\");\n") + "var names = [" + names +
                   "];\n"
                   "var read = 0;\n"
                   "for (var i = 0; i < names.length; i++) { var v = t[names[i]]; read++; }\n"
                   "WScript.Echo(\"read \" + read);\n"
                   "t.MinFaces = 5;\n"
                   "try { t.MinFaces = -1; WScript.Echo(\"MinFaces -1 taken\"); }"
                   " catch (e) { WScript.Echo(\"MinFaces -1 failed \" + (e.number >>> 0).toString(16)); }\n"
                   "WScript.Echo(\"MinFaces \" + t.MinFaces);\n"
                   "t.Renderer = 5; WScript.Echo(\"Renderer \" + t.Renderer);\n"
                   "t.BackgroundColor = 0x0000FF; WScript.Echo(\"BackgroundColor \" + t.BackgroundColor);\n"
                   "t.BackgroundColor = 0x804020; WScript.Echo(\"BackgroundColor \" + t.BackgroundColor);\n"
                   "t.RotationMode = 1; t.RotationMode = 7; WScript.Echo(\"RotationMode \" + t.RotationMode);\n"
                   "t.Camera = \"1 2 3\"; WScript.Echo(\"Camera \" + t.Camera);\n"
                   "t.LinkURL = \"http://example.com/\"; WScript.Echo(\"LinkURL \" + t.LinkURL);\n"
                   "WScript.Echo(\"done\");\n";
  // VBScript has no property access by a name in a variable here: one line per property.
  std::string walk;
  // Each turn takes the text between the next two quotes: "Source" yields the line v = t.Source :
  // read = read + 1. The search then resumes behind the closing quote, and the loop ends at the
  // end of the list. The quotes must come in pairs.
  for (const char* at = names; *at;) {
    const char* open = std::strchr(at, '"');
    if (!open) break;
    const char* close = std::strchr(open + 1, '"');
    walk += "v = t." + std::string(open + 1, close) + " : read = read + 1\n";
    at = close + 1;
  }
  // Errors are passed over only around the write of -1. On Error GoTo 0 ends that, so a failure in
  // a later line stops the script and "done" is never echoed.
  std::string vbs = std::string("Set t = CreateObject(\"Trellum.Trellum\")\n") + "read = 0\n" + walk +
                    "WScript.Echo \"read \" & read\n"
                    "t.MinFaces = 5\n"
                    "On Error Resume Next\n"
                    "t.MinFaces = -1\n"
                    "If Err.Number <> 0 Then WScript.Echo \"MinFaces -1 failed\" Else WScript.Echo \"MinFaces -1 taken\"\n"
                    "Err.Clear\n"
                    "On Error GoTo 0\n"
                    "WScript.Echo \"MinFaces \" & t.MinFaces\n"
                    "t.Renderer = 5 : WScript.Echo \"Renderer \" & t.Renderer\n"
                    "t.BackgroundColor = &H0000FF : WScript.Echo \"BackgroundColor \" & t.BackgroundColor\n"
                    "t.BackgroundColor = &H804020 : WScript.Echo \"BackgroundColor \" & t.BackgroundColor\n"
                    "t.RotationMode = 1 : t.RotationMode = 7 : WScript.Echo \"RotationMode \" & t.RotationMode\n"
                    "t.Camera = \"1 2 3\" : WScript.Echo \"Camera \" & t.Camera\n"
                    "WScript.Echo \"done\"\n";
  WriteFile(AxOutputPath("ax_walk.js"), js);
  WriteFile(AxOutputPath("ax_walk.vbs"), vbs);

  // Both languages must give the same answers, so one set of checks reads both outputs.
  for (const char* script : {"ax_walk.js", "ax_walk.vbs"}) {
    SCOPED_TRACE(script);
    // The switch //nologo drops cscript's banner, leaving the script's own lines in the output.
    ProcessRun run = RunProcess("cscript.exe //nologo \"" + AxOutputPath(script) + "\"",
                                std::string(script) + ".log");
    EXPECT_EQ(run.exit_code, 0u) << run.output;
    EXPECT_TRUE(Has(run.output, "read 35")) << run.output;
    EXPECT_TRUE(Has(run.output, "MinFaces -1 failed")) << run.output;
    if (std::string(script) == "ax_walk.js") {
      // Only the JScript version prints the error number, so only its output can be checked for
      // it.
      EXPECT_TRUE(Has(run.output, "MinFaces -1 failed 80004005")) << run.output;
    }
    // The refused -1 must leave the 5 written before it.
    EXPECT_TRUE(Has(run.output, "MinFaces 5")) << run.output;
    // Unlike MinFaces, Renderer takes the write of 5 without an error but reads back as 0.
    EXPECT_TRUE(Has(run.output, "Renderer 0")) << run.output;
    // 0x0000FF reads back as 255. With its outer bytes swapped on the way it would be 16711680, so
    // this also checks the byte order.
    EXPECT_TRUE(Has(run.output, "BackgroundColor 255")) << run.output;
    EXPECT_TRUE(Has(run.output, "BackgroundColor " + std::to_string(0x804020))) << run.output;
    // 7 is ignored without an error, and the 1 set just before it stays.
    EXPECT_TRUE(Has(run.output, "RotationMode 1")) << run.output;
    EXPECT_TRUE(Has(run.output, "Camera 1 2 3")) << run.output;
    // The scripts' last line; it shows that no statement before it ended the run.
    EXPECT_TRUE(Has(run.output, "done")) << run.output;
  }
}

using AtlAxWinInitFunction = BOOL(WINAPI*)();
using AtlAxGetControlFunction = HRESULT(WINAPI*)(HWND, IUnknown**);

// Pixels of the background colour and pixels of neither the background nor black (the
// object, which the scene colours).
struct PictureCounts {
  int32_t background = 0;
  int32_t object = 0;
};

// Puts each pixel into one of three classes, of which near-black is not counted. Bytes left over
// after the last full triple are ignored, and an empty picture gives two zeros.
PictureCounts CountPixels(const std::vector<uint8_t>& rgb, uint8_t r, uint8_t g, uint8_t b) {
  PictureCounts counts;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    int dr = rgb[i] - r, dg = rgb[i + 1] - g, db = rgb[i + 2] - b;
    bool black = rgb[i] < 8 && rgb[i + 1] < 8 && rgb[i + 2] < 8;
    // A squared distance of 48 allows a difference of 4 in all three channels (3 x 16), or of 6 in
    // one channel alone, but not 7 (49). This test comes before the one for black, so a very dark
    // background would still count as background.
    if (dr * dr + dg * dg + db * db <= 48) {
      ++counts.background;
    } else if (!black) {
      ++counts.object;
    }
  }
  return counts;
}

// The user's "DefaultRenderer" setting for the life of the object, then the old one back.
class DefaultRendererSetting {
 public:
  // Saves the old value before writing the new one. If the key can be neither opened nor created,
  // the setting stays untouched and the destructor has nothing to undo.
  explicit DefaultRendererSetting(const char* kind) {
    RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Corvanta\\Trellum\\Settings", 0, nullptr, 0, KEY_READ | KEY_WRITE,
                    nullptr, &key_, nullptr);
    if (!key_) return;
    // Leaves the last byte of the zeroed buffer unwritten, because a registry string may be stored
    // without its terminator and old_ is later measured with strlen.
    DWORD size = sizeof old_ - 1;
    had_old_ = RegQueryValueExA(key_, "DefaultRenderer", nullptr, nullptr, reinterpret_cast<BYTE*>(old_), &size) ==
               ERROR_SUCCESS;
    // The length given for a REG_SZ value includes the terminator: 5 bytes for "lttr".
    RegSetValueExA(key_, "DefaultRenderer", 0, REG_SZ, reinterpret_cast<const BYTE*>(kind), DWORD(std::strlen(kind) + 1));
  }
  ~DefaultRendererSetting() {
    if (!key_) return;
    if (had_old_) {
      RegSetValueExA(key_, "DefaultRenderer", 0, REG_SZ, reinterpret_cast<const BYTE*>(old_), DWORD(std::strlen(old_) + 1));
    } else {
      // There was no value before, so it is deleted; writing an empty one would leave a trace in
      // the user's settings.
      RegDeleteValueA(key_, "DefaultRenderer");
    }
    RegCloseKey(key_);
  }

 private:
  // Stays open from constructor to destructor; null means that nothing was changed.
  HKEY key_ = nullptr;
  bool had_old_ = false;
  char old_[64] = {};
};

// A bitmap resource of the control's module as RGB rows top down; empty when it cannot be
// read.
std::vector<uint8_t> ModuleBitmap(int id, int32_t& width, int32_t& height) {
  std::vector<uint8_t> rgb;
  // Set before the first return, so a caller that gets an empty result also gets a size of 0 x 0.
  width = height = 0;
  // Takes a reference of its own on the module, which FreeLibrary gives back at the end, whether
  // or not the bitmap could be read.
  HMODULE module = LoadLibraryA(Module().c_str());
  if (!module) return rgb;
  // LR_CREATEDIBSECTION keeps the resource's own colours; otherwise the bitmap would be converted
  // to the screen's format.
  HBITMAP bitmap = static_cast<HBITMAP>(LoadImageA(module, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  BITMAP shape = {};
  if (bitmap && GetObjectA(bitmap, sizeof shape, &shape) != 0 && shape.bmWidth > 0 && shape.bmHeight > 0) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = shape.bmWidth;
    // A negative height asks for the rows from top to bottom; bitmaps are otherwise delivered
    // bottom row first.
    info.bmiHeader.biHeight = -shape.bmHeight;
    info.bmiHeader.biPlanes = 1;
    // At four bytes a pixel the rows need no padding, so the buffer is exactly width x height x 4.
    info.bmiHeader.biBitCount = 32;
    std::vector<uint8_t> bgra(size_t(shape.bmWidth) * size_t(shape.bmHeight) * 4);
    HDC screen = GetDC(nullptr);
    // GetDIBits returns the number of rows it copied. The size and the pixels are only set when
    // that is all of them, so a partial read counts as a failure.
    if (GetDIBits(screen, bitmap, 0, UINT(shape.bmHeight), bgra.data(), &info, DIB_RGB_COLORS) == shape.bmHeight) {
      width = shape.bmWidth;
      height = shape.bmHeight;
      rgb.resize(size_t(width) * size_t(height) * 3);
      for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
        // The source bytes are blue, green, red and an unused one: 30 20 10 00 becomes 10 20 30.
        rgb[i * 3 + 0] = bgra[i * 4 + 2];
        rgb[i * 3 + 1] = bgra[i * 4 + 1];
        rgb[i * 3 + 2] = bgra[i * 4 + 0];
      }
    }
    ReleaseDC(nullptr, screen);
  }
  if (bitmap) DeleteObject(bitmap);
  FreeLibrary(module);
  return rgb;
}

// One of the fancy frame's owner-drawn buttons: its window text and the module's picture
// of its unpressed face.
struct FrameButton {
  // Must equal the button's window text, since that is what the search for the window compares.
  const char* text;
  int picture;
};

const FrameButton kFrameButtons[] = {
    {"Logo_B", IDB_FANCY_LOGO}, {"Help_B", IDB_FANCY_HELP}, {"Home_B", IDB_FANCY_HOME}};

// Empty when the button, a child of the control's window, shows its picture in the
// control's client picture (RGB, width wide); else what is wrong.
std::string ButtonFaultIn(HWND control_window, const std::vector<uint8_t>& picture, int32_t width, int32_t height,
                          const FrameButton& button) {
  // Searches the direct children of the control's window only, by window class and text.
  HWND window = FindWindowExA(control_window, nullptr, "Button", button.text);
  if (!window) return std::string("no button ") + button.text;
  if (!IsWindowVisible(window)) return std::string(button.text) + " is hidden";
  RECT place;
  GetWindowRect(window, &place);
  // Turns both corners of the rectangle from screen to client coordinates, the ones in which the
  // captured picture is indexed.
  MapWindowPoints(nullptr, control_window, reinterpret_cast<POINT*>(&place), 2);
  int32_t face_width = 0, face_height = 0;
  const std::vector<uint8_t> face = ModuleBitmap(button.picture, face_width, face_height);
  if (face.empty()) return std::string("the module has no picture for ") + button.text;
  // Only the area that button and picture share is compared, so a difference in their sizes is not
  // itself reported.
  const int32_t shown_width = std::min<int32_t>(place.right - place.left, face_width);
  const int32_t shown_height = std::min<int32_t>(place.bottom - place.top, face_height);
  // Also guards the loops below, which index the captured picture without a further check. A
  // button reaching even one pixel past an edge is reported here.
  if (shown_width <= 0 || shown_height <= 0 || place.left < 0 || place.top < 0 ||
      place.left + shown_width > width || place.top + shown_height > height) {
    return std::string(button.text) + " lies outside the control's client area";
  }
  int32_t wrong = 0;
  for (int32_t y = 0; y < shown_height; ++y) {
    for (int32_t x = 0; x < shown_width; ++x) {
      // Each picture is stepped by its own width. With the button at 10,5 in a picture 200 wide,
      // its first pixel starts at byte (5 x 200 + 10) x 3 = 3030, while in the face it starts at
      // 0.
      const uint8_t* seen = &picture[(size_t(place.top + y) * size_t(width) + size_t(place.left + x)) * 3];
      const uint8_t* drawn = &face[(size_t(y) * size_t(face_width) + size_t(x)) * 3];
      for (int channel = 0; channel < 3; ++channel) {
        // A difference of 8 in a channel passes and 9 does not. The break counts a pixel once,
        // however many of its channels differ.
        if (std::abs(int(seen[channel]) - int(drawn[channel])) > 8) {
          ++wrong;
          break;
        }
      }
    }
  }
  if (wrong == 0) return "";
  return std::string(button.text) + " at " + std::to_string(place.left) + "," + std::to_string(place.top) + ": " +
         std::to_string(wrong) + " of " + std::to_string(shown_width * shown_height) + " pixels differ from its picture";
}

// Collects the faults of all the buttons instead of stopping at the first, so a failure message
// names each one. An empty result means that all show their pictures.
std::string ButtonFaultsIn(HWND control_window, const std::vector<uint8_t>& picture, int32_t width, int32_t height) {
  std::string faults;
  for (const FrameButton& button : kFrameButtons) {
    std::string fault = ButtonFaultIn(control_window, picture, width, height, button);
    if (!fault.empty()) faults += fault + "\n";
  }
  return faults;
}

// The default frame is the fancy one: besides the scene, its owner-drawn buttons show the
// pictures of the module that COM loaded, drawn for a container's window.
TEST(AxModule, AtlContainerShowsTheSceneOfALocalFileAndTheFrameButtonsPictures) {
  EnsureRegistered();
  // The container activates the control as it creates it, before any property can be
  // put: the software renderer (it presents through GDI, so the screen shows what it
  // drew) comes from the user's setting.
  DefaultRendererSetting software("lttr");
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  HMODULE atl = LoadLibraryA("atl.dll");
  ASSERT_NE(atl, nullptr);
  auto init = reinterpret_cast<AtlAxWinInitFunction>(reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxWinInit")));
  auto get_control =
      reinterpret_cast<AtlAxGetControlFunction>(reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxGetControl")));
  ASSERT_NE(init, nullptr);
  ASSERT_NE(get_control, nullptr);
  // Registers the AtlAxWin window class, so it must come before the host window is created.
  ASSERT_TRUE(init());

  // Topmost, because the picture is read from the screen and a window above this one would be
  // captured instead.
  HWND frame = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"ax", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 240, 180,
                               nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(frame, nullptr);
  // The window text is the ProgID of the control to host, so the control is created inside this
  // call. The host leaves a margin of 20 pixels at the sides and 15 above and below.
  HWND host = CreateWindowExW(0, L"AtlAxWin", L"Trellum.Trellum", WS_CHILD | WS_VISIBLE, 20, 15, 200, 150, frame, nullptr,
                              nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  IUnknown* control = nullptr;
  // Hands out a reference of its own, which is released at the end along with the one from
  // QueryInterface.
  ASSERT_EQ(get_control(host, &control), S_OK);
  ASSERT_NE(control, nullptr);
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
  VARIANT colour;
  VariantInit(&colour);
  colour.vt = VT_I4;
  colour.lVal = 0x00302010;  // dark blue-grey: r 0x10, g 0x20, b 0x30
  EXPECT_EQ(kor::test::PutProperty(dispatch, L"BackgroundColor", colour), S_OK);
  EXPECT_EQ(kor::test::PutText(dispatch, L"Source", kor::test::FileUrl(kor::test::AxTorusScene())), S_OK);

  // The host's child is the control's own window. Captures and button positions are relative to
  // its client area, not to the frame.
  HWND view = GetWindow(host, GW_CHILD);
  int32_t width = 0, height = 0;
  std::vector<uint8_t> picture;
  std::string button_faults;
  // Takes one look and leaves its picture, size and button faults in the variables outside, so the
  // checks after the waiting judge the last look taken.
  auto settled = [&] {
    // Paints what is still pending in the control and its buttons before the screen is read.
    RedrawWindow(view, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    picture = kor::test::CaptureClient(view, width, height);
    PictureCounts counts = CountPixels(picture, 0x10, 0x20, 0x30);
    button_faults = ButtonFaultsIn(view, picture, width, height);
    // For a 200 x 150 client area the object needs more than 1500 pixels and the background more
    // than 7500. A capture of size 0 x 0 fails as well, as 0 is not greater than 0.
    return counts.object > width * height / 20 && counts.background > width * height / 4 && button_faults.empty();
  };
  bool shown = kor::test::PumpUntil(settled, 60000);
  // Let the last refinements land, then look again. The screen is read back, so a window
  // of another program passing over the container spoils one look, not the test: what
  // the control draws must hold within the limit.
  kor::test::PumpUntil([] { return false; }, 1500);
  bool still_shown = kor::test::PumpUntil(settled, 30000);
  // Stops here if nothing was captured, before the pixels are handed to the PNG writer.
  ASSERT_FALSE(picture.empty());
  // Written before the verdicts below, so the picture is there to look at when they fail.
  EXPECT_TRUE(kor::test::WritePng(AxOutputPath("ax_atl_container.png"), width, height, picture.data(), width * 3));
  EXPECT_TRUE(shown) << "no object or frame on the screen; see ax_atl_container.png\n" << button_faults;
  EXPECT_TRUE(still_shown) << "see ax_atl_container.png";
  // The last look is counted again so that a failure shows the actual numbers and not just false.
  PictureCounts counts = CountPixels(picture, 0x10, 0x20, 0x30);
  EXPECT_GT(counts.object, width * height / 20);
  EXPECT_GT(counts.background, width * height / 4);
  EXPECT_EQ(button_faults, "");

  // The test's references go before the window that hosts the control, and both before COM is
  // closed.
  dispatch->Release();
  control->Release();
  DestroyWindow(frame);
  // The condition is never true, so this only keeps messages flowing for a moment and lets the
  // teardown finish before CoUninitialize.
  kor::test::PumpUntil([] { return false; }, 200);
  CoUninitialize();
}

}  // namespace
