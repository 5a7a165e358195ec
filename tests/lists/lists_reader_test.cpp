// The readers on the fixtures: natives_list.h, which cmake/natives_list.cmake
// writes from javac's headers of the fixture classes, holds each native with
// its Java names (a '_' in them, a nested class), its descriptor and its JNI
// name, in the library whose map exports it; expected_log_lines.h, which
// cmake/lists.cmake writes, holds each field as the row has it (quotes, a
// backslash, brackets, a semicolon, the trailing blank) and liblog's priorities.
#include <android/log.h>
#include <gtest/gtest.h>
#include <jni.h>

#include <string>
#include <type_traits>

#include "fixture/expected_log_lines.h"
#include "natives_list.h"

namespace {

static_assert(std::is_same_v<decltype(&Java_com_example_my_1pkg_Some_1Class_do_1it),
                             jobjectArray (*)(JNIEnv*, jclass, jobjectArray, jbooleanArray)>);
static_assert(std::is_same_v<decltype(&Java_Top_Level_run), void (*)(JNIEnv*, jclass)>);

// The per-library lists of X(return type, symbol, (parameters)) agree with the
// declarations, one entry per native of the library.
#define VS_SAME_TYPE(result, symbol, parameters) \
  static_assert(std::is_same_v<decltype(&(symbol)), result(*) parameters>);
#define VS_NAME(result, symbol, parameters) #symbol,
// clang-format off
VEILSMITH_NATIVES_OF_libfixture_jni(VS_SAME_TYPE)
VEILSMITH_NATIVES_OF_libother(VS_SAME_TYPE)
constexpr const char* kFixtureLibrary[] = {VEILSMITH_NATIVES_OF_libfixture_jni(VS_NAME)};
constexpr const char* kOtherLibrary[] = {VEILSMITH_NATIVES_OF_libother(VS_NAME)};
// clang-format on
#undef VS_NAME
#undef VS_SAME_TYPE

struct NativeCase {
  const char* library;
  const char* javaClass;
  const char* method;
  const char* signature;
  const char* symbol;
};

// In the order of the headers' names, then of the declarations.
constexpr NativeCase kNatives[] = {
    {"libother.so", "Top.Level", "run", "()V", "Java_Top_Level_run"},
    {"libother.so", "Top.Level$Inner", "twice", "(I)I", "Java_Top_Level_00024Inner_twice"},
    {"libfixture_jni.so", "com.example.my_pkg.Some_Class", "do_it", "([[B[Z)[Ljava/lang/String;",
     "Java_com_example_my_1pkg_Some_1Class_do_1it"},
};

TEST(ListsReader, NativesAsDeclaredWithTheirJniNames) {
  ASSERT_EQ(std::size(natives_list::kAll), std::size(kNatives));
  for (std::size_t i = 0; i < std::size(kNatives); ++i) {
    const ListedNative& got = natives_list::kAll[i];
    const NativeCase& want = kNatives[i];
    EXPECT_STREQ(got.library, want.library) << i;
    EXPECT_STREQ(got.javaClass, want.javaClass) << i;
    EXPECT_STREQ(got.method, want.method) << i;
    EXPECT_STREQ(got.signature, want.signature) << i;
    EXPECT_STREQ(got.symbol, want.symbol) << i;
  }
}

TEST(ListsReader, EachLibrarysNativesInItsOwnList) {
  ASSERT_EQ(std::size(kFixtureLibrary), 1U);
  EXPECT_STREQ(kFixtureLibrary[0], "Java_com_example_my_1pkg_Some_1Class_do_1it");
  ASSERT_EQ(std::size(kOtherLibrary), 2U);
  EXPECT_STREQ(kOtherLibrary[0], "Java_Top_Level_run");
  EXPECT_STREQ(kOtherLibrary[1], "Java_Top_Level_00024Inner_twice");
}

TEST(ListsReader, LogLinesExactlyAsQuoted) {
  const ExpectedLogLine& tricky = expected_log::doIt::tricky;
  EXPECT_EQ(tricky.priority, ANDROID_LOG_WARN);
  EXPECT_STREQ(tricky.tag, "MYTAG");
  EXPECT_EQ(std::string(tricky.text), "say \"hi\" [0] a\\b; ");
  EXPECT_STREQ(tricky.native, "doIt");
  EXPECT_STREQ(tricky.key, "tricky");

  const ExpectedLogLine& bare = expected_log::any::bare;
  EXPECT_EQ(bare.priority, ANDROID_LOG_FATAL);
  EXPECT_STREQ(bare.tag, "other::tag");
  EXPECT_EQ(std::string(bare.text), "no blank");

  ASSERT_EQ(std::size(expected_log::kAll), 2U);
  EXPECT_STREQ(expected_log::kAll[0].key, "tricky");
  EXPECT_STREQ(expected_log::kAll[1].key, "bare");
}

}  // namespace
