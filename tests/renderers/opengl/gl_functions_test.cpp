// The entry-point loader over a fake library loader: load order, the error of each
// missing piece, the process-wide libraries and their release.
#include "renderers/opengl/gl_functions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "tests/support/recording_gl.h"

namespace kor {
namespace {

using test::RecordingGL;

// Builds the expected lookup sequence from the table itself, so the load test compares the order
// of lookups with the order of the indexes without repeating 349 names.
std::vector<std::string> AllEntryNames() {
  std::vector<std::string> names;
  for (int i = 0; i < GLFunctions::EntryCount(); ++i) names.push_back(GLFunctions::EntryName(i));
  return names;
}

// The members in table order, read through the struct's layout (they are all
// function pointers, one after another).
std::vector<const void*> Members(const GLFunctions& table) {
  // The four lists are expanded in the order EntryName counts them, so members[i] belongs to
  // EntryName(i). The load and failure tests rely on this pairing, and swapping two lists here
  // would break it.
  std::vector<const void*> members;
#define KOR_MEMBER_ADDRESS(ret, name, params) members.push_back(reinterpret_cast<const void*>(table.name));
  KOR_GL11_ENTRIES(KOR_MEMBER_ADDRESS)
  KOR_WGL_ENTRIES(KOR_MEMBER_ADDRESS)
  KOR_GL_OPTIONAL_ENTRIES(KOR_MEMBER_ADDRESS)
  KOR_GLU_ENTRIES(KOR_MEMBER_ADDRESS)
#undef KOR_MEMBER_ADDRESS
  return members;
}

// Linear search by exact, case-sensitive name. Pass only names that are in the table: the -1 for
// an unknown one compares as lying before every entry, which would distort the order checks and
// the split point in the failure test.
int IndexOf(const char* name) {
  for (int i = 0; i < GLFunctions::EntryCount(); ++i) {
    if (std::strcmp(GLFunctions::EntryName(i), name) == 0) return i;
  }
  return -1;
}

// The indexes fall into four blocks: 0 to 335 are the OpenGL entries, 336 to 346 the eleven wgl
// ones, 347 the optional swap hint and 348 the GLU entry. 336 + 11 + 1 + 1 gives 349, so adding an
// entry moves every fixed index after it.
TEST(GLFunctionsTable, HoldsThe349EntriesInLoadOrder) {
  ASSERT_EQ(GLFunctions::EntryCount(), 349);
  EXPECT_STREQ(GLFunctions::EntryName(0), "glAccum");
  EXPECT_STREQ(GLFunctions::EntryName(335), "glViewport");
  const char* const wgl[] = {"wglCopyContext",       "wglCreateContext", "wglCreateLayerContext", "wglDeleteContext",
                             "wglGetCurrentContext", "wglGetCurrentDC",  "wglGetProcAddress",     "wglMakeCurrent",
                             "wglShareLists",        "wglUseFontBitmapsA", "wglUseFontBitmapsW"};
  for (int i = 0; i < 11; ++i) EXPECT_STREQ(GLFunctions::EntryName(336 + i), wgl[i]);
  EXPECT_STREQ(GLFunctions::EntryName(347), "glAddSwapHintRectWIN");
  EXPECT_STREQ(GLFunctions::EntryName(348), "gluBuild2DMipmaps");
  // 349 is one past the last index. Both out-of-range sides must give null instead of reading
  // outside the table.
  EXPECT_EQ(GLFunctions::EntryName(349), nullptr);
  EXPECT_EQ(GLFunctions::EntryName(-1), nullptr);
  // Holds only while the struct has nothing but its function pointers; a data member or a virtual
  // method would make it larger.
  EXPECT_EQ(sizeof(GLFunctions), 349 * sizeof(void*));
}

TEST(GLFunctionsTable, OpenGLEntriesAreSortedByByteValue) {
  // Comparing neighbours is enough to prove the whole range sorted, and the strict "less than"
  // also rules out duplicates. It stops before 336 because the later blocks do not continue the
  // order: glAddSwapHintRectWIN sits at 347, after the wgl names.
  for (int i = 1; i < 336; ++i) {
    EXPECT_LT(std::strcmp(GLFunctions::EntryName(i - 1), GLFunctions::EntryName(i)), 0)
        << GLFunctions::EntryName(i - 1) << " before " << GLFunctions::EntryName(i);
  }
  // Capitals before lower-case letters.
  EXPECT_LT(IndexOf("glIndexPointer"), IndexOf("glIndexd"));
  // The names first differ at 'M' (77) against 'f' (102), so a case-insensitive sort would reverse
  // this pair.
  EXPECT_LT(IndexOf("glLightModeliv"), IndexOf("glLightf"));
  EXPECT_LT(IndexOf("glEdgeFlagPointer"), IndexOf("glEdgeFlagv"));
}

class GLFunctionsLoad : public ::testing::Test {
 protected:
  // Must come before a test's first Load, so that libraries and entries are asked of the recorder.
  void SetUp() override { gl_.Install(); }
  RecordingGL gl_;
};

TEST_F(GLFunctionsLoad, LoadsBothLibrariesAndResolvesEveryEntryInOrder) {
  GLFunctions table;
  // A fresh table is all null. The failure test depends on this when it expects null for the
  // members that Load never reached.
  for (const void* member : Members(table)) EXPECT_EQ(member, nullptr);
  table.Load();
  EXPECT_EQ(gl_.Opened(), (std::vector<std::string>{"opengl32.dll", "glu32.dll"}));
  // Equality of the whole list shows that each entry is looked up exactly once, the optional one
  // included.
  EXPECT_EQ(gl_.Lookups(), AllEntryNames());
  std::vector<const void*> members = Members(table);
  for (int i = 0; i < GLFunctions::EntryCount(); ++i) {
    EXPECT_EQ(members[size_t(i)], gl_.EntryPoint(GLFunctions::EntryName(i))) << GLFunctions::EntryName(i);
  }
  EXPECT_NE(GLFunctions::OpenGLLibrary(), nullptr);
  EXPECT_NE(GLFunctions::GLULibrary(), nullptr);
}

// One row names one missing piece: either the library or the entry is set and the other is null.
// The last field says whether the OpenGL library is still held after the throw.
struct LoadFailure {
  const char* missing_library;
  const char* missing_entry;
  const char* what;
  bool opengl_stays_loaded;
};

class GLFunctionsLoadFailure : public GLFunctionsLoad, public ::testing::WithParamInterface<LoadFailure> {};

TEST_P(GLFunctionsLoadFailure, ThrowsTheMessageOfTheFirstMissingPiece) {
  const LoadFailure& failure = GetParam();
  if (failure.missing_library) gl_.missing_libraries.insert(failure.missing_library);
  if (failure.missing_entry) gl_.missing_entries.insert(failure.missing_entry);
  GLFunctions table;
  try {
    table.Load();
    FAIL() << "Load returned";
  } catch (const ErrorX& error) {
    EXPECT_STREQ(error.Where(), "OpenGL Renderer");
    EXPECT_STREQ(error.What(), failure.what);
    EXPECT_FALSE(error.Owned());
  }
  // A failed Load does not release what it had already opened, so the OpenGL library remains until
  // Unload unless it was itself the missing piece.
  EXPECT_EQ(GLFunctions::OpenGLLibrary() != nullptr, failure.opengl_stays_loaded);
  if (failure.missing_entry) {
    // Every member before the failing entry is set; it and every later one are not.
    int failing = IndexOf(failure.missing_entry);
    std::vector<const void*> members = Members(table);
    // For glViewport at index 335, members 0 to 334 must be set and 335 to 348 null.
    for (int i = 0; i < GLFunctions::EntryCount(); ++i) {
      if (i < failing) {
        EXPECT_NE(members[size_t(i)], nullptr) << GLFunctions::EntryName(i);
      } else {
        EXPECT_EQ(members[size_t(i)], nullptr) << GLFunctions::EntryName(i);
      }
    }
  }
}

// The entry rows take the first, an inner and the last OpenGL entry, then an inner and the last
// wgl one, since both blocks share one message, and finally the GLU entry with its own. The swap
// hint has no row because its absence is not an error.
INSTANTIATE_TEST_SUITE_P(
    EachMissingPiece, GLFunctionsLoadFailure,
    ::testing::Values(LoadFailure{"opengl32.dll", nullptr, "#E2004 OpenGL DLL not found.", false},
                      LoadFailure{"glu32.dll", nullptr, "#E2005 GLU DLL not found.", true},
                      LoadFailure{nullptr, "glAccum", "#E2001 OpenGL 1.1 is required.", true},
                      LoadFailure{nullptr, "glIndexPointer", "#E2001 OpenGL 1.1 is required.", true},
                      LoadFailure{nullptr, "glViewport", "#E2001 OpenGL 1.1 is required.", true},
                      LoadFailure{nullptr, "wglMakeCurrent", "#E2001 OpenGL 1.1 is required.", true},
                      LoadFailure{nullptr, "wglUseFontBitmapsW", "#E2001 OpenGL 1.1 is required.", true},
                      LoadFailure{nullptr, "gluBuild2DMipmaps", "#E2003 GLU (OpenGL utilities) is required.", true}));

TEST_F(GLFunctionsLoad, FailsAtTheFirstMissingEntryInTableOrder) {
  gl_.missing_entries = {"glVertex3f", "glBegin", "wglShareLists"};
  GLFunctions table;
  EXPECT_THROW(table.Load(), ErrorX);
  // glBegin comes first of the three in the table, whatever order they are listed in above. Being
  // the last name looked up, it also shows that Load stopped there.
  EXPECT_EQ(gl_.Lookups().back(), "glBegin");
}

TEST_F(GLFunctionsLoad, ADriverWithoutTheSwapHintStartsWithANullMember) {
  gl_.missing_entries.insert("glAddSwapHintRectWIN");
  GLFunctions table;
  table.Load();
  // Code that calls this entry has to test it for null first. The GLU entry comes after it in the
  // table, so its being set shows that the load went on.
  EXPECT_EQ(table.glAddSwapHintRectWIN, nullptr);
  EXPECT_NE(table.gluBuild2DMipmaps, nullptr);
}

TEST_F(GLFunctionsLoad, ASecondTableResolvesAgainWithoutLoadingTheLibrariesAgain) {
  GLFunctions first;
  first.Load();
  GLFunctions second;
  second.Load();
  EXPECT_EQ(gl_.Opened().size(), 2u);
  // The libraries are shared by the process but the pointers belong to each table, so two loads
  // make 698 lookups and only two opens.
  EXPECT_EQ(gl_.Lookups().size(), 2u * 349u);
  EXPECT_EQ(Members(first), Members(second));
}

TEST_F(GLFunctionsLoad, AFailedGLULibraryIsNotTriedAgainAndFailsAtItsEntry) {
  gl_.missing_libraries.insert("glu32.dll");
  GLFunctions first;
  EXPECT_THROW(first.Load(), ErrorX);
  // The library could be opened from here on, yet the second Load does not ask for it. It
  // therefore gets past the library step and fails with the entry's message, #E2003, instead of
  // #E2005.
  gl_.missing_libraries.clear();
  GLFunctions second;
  try {
    second.Load();
    FAIL() << "Load returned";
  } catch (const ErrorX& error) {
    EXPECT_STREQ(error.What(), "#E2003 GLU (OpenGL utilities) is required.");
  }
  EXPECT_EQ(gl_.Opened(), (std::vector<std::string>{"opengl32.dll", "glu32.dll"}));
  EXPECT_EQ(second.gluBuild2DMipmaps, nullptr);
  EXPECT_NE(second.glViewport, nullptr);
}

TEST_F(GLFunctionsLoad, AMissingOpenGLLibraryIsTriedAgainByTheNextLoad) {
  gl_.missing_libraries.insert("opengl32.dll");
  GLFunctions first;
  EXPECT_THROW(first.Load(), ErrorX);
  // The first Load stopped at the OpenGL library and never got to GLU, which is why the next one
  // still opens both.
  EXPECT_EQ(GLFunctions::GLULibrary(), nullptr);
  gl_.missing_libraries.clear();
  GLFunctions second;
  second.Load();
  // Failed attempts are recorded too, hence opengl32.dll twice.
  EXPECT_EQ(gl_.Opened(), (std::vector<std::string>{"opengl32.dll", "opengl32.dll", "glu32.dll"}));
}

TEST_F(GLFunctionsLoad, UnloadFreesOpenGLThenGLUOnceAndALaterLoadLoadsAgain) {
  GLFunctions table;
  table.Load();
  GLFunctions::Unload();
  EXPECT_EQ(gl_.Closed(), (std::vector<std::string>{"opengl32.dll", "glu32.dll"}));
  EXPECT_EQ(GLFunctions::OpenGLLibrary(), nullptr);
  EXPECT_EQ(GLFunctions::GLULibrary(), nullptr);
  // With nothing loaded, a further Unload must close nothing, so the count stays at two.
  GLFunctions::Unload();
  EXPECT_EQ(gl_.Closed().size(), 2u);
  GLFunctions again;
  again.Load();
  // Two opens from each of the two loads: releasing the libraries also clears the state that kept
  // them from being opened again.
  EXPECT_EQ(gl_.Opened().size(), 4u);
}

TEST_F(GLFunctionsLoad, UnloadAfterAMissingGLULibraryFreesOnlyOpenGL) {
  gl_.missing_libraries.insert("glu32.dll");
  GLFunctions table;
  EXPECT_THROW(table.Load(), ErrorX);
  GLFunctions::Unload();
  EXPECT_EQ(gl_.Closed(), (std::vector<std::string>{"opengl32.dll"}));
}

// Uses no fixture, so no recorder is installed here; setting null selects the system loader.
TEST(GLFunctionsSystemLoader, IsUsedWhenNoneIsSet) {
  SetGLLibraryLoader(nullptr);
  EXPECT_EQ(GetGLLibraryLoader(), SystemGLLibraryLoader());
}

}  // namespace
}  // namespace kor
