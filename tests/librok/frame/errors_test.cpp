// The library error codes and texts, and the translation table with its escapes.
#include <gtest/gtest.h>

#include <string>

#include "librok/frame/errors.h"
#include "librok/frame/rok.h"

namespace {

// Checks the library's error state, a code with its text, and the translation table that texts
// pass through. Both are shared by the whole process and outlive a test, so the fixture resets
// them after each test that changes translations. The tests without the fixture rely on an empty
// table, and the first one also on no error having been set yet. Tests of translated errors add
// the translation first, then set or clear the error, and read the text last.
class Translation : public ::testing::Test {
  protected:
    void TearDown() override {
        // The table is emptied first, so that the text for OK set by the next call is the
        // untranslated one.
        RokTranslateClear();
        RokClearErrors();
    }
};

// Declared first so it runs before any other test touches the error state.
TEST(ErrorState, StartsWithOk) {
    EXPECT_EQ(RokGetError(), 0);
    EXPECT_STREQ(RokGetErrorStr(), "OK");
}

TEST(ErrorState, TextsByCode) {
    struct Case {
        int32_t code;
        const char* text;
    };
    // The last three codes have no text of their own and show the number instead, also when it is
    // negative or just above 100, the code for internal errors.
    const Case cases[] = {
        {0, "OK"},
        {1, "Conversion aborted by user"},
        {2, "Invalid input file"},
        {3, "Invalid output file name or format"},
        {4, "Error reading input file"},
        {5, "Error writing output file"},
        {20, "ROK output handle not created (use RokCreate)"},
        {21, "Image handle not created (use RokImgCreate)"},
        {22, "Sound handle not allocated (use RokSndCreate)"},
        {7, "Unknown error (7)"},
        {-3, "Unknown error (-3)"},
        {101, "Unknown error (101)"},
    };
    for (const auto& c : cases) {
        SetErrorCode(c.code);
        EXPECT_EQ(RokGetError(), c.code);
        EXPECT_STREQ(RokGetErrorStr(), c.text) << "code " << c.code;
    }
    RokClearErrors();
    EXPECT_EQ(RokGetError(), 0);
    EXPECT_STREQ(RokGetErrorStr(), "OK");
}

TEST(ErrorState, InternalErrorKeepsItsMessage) {
    SetInternalError("disk on fire");
    EXPECT_EQ(RokGetError(), 100);
    EXPECT_STREQ(RokGetErrorStr(), "disk on fire");
    EXPECT_EQ(ErrorCodeText(100), "disk on fire");
    try {
        throw std::runtime_error("from a handler");
    } catch (...) {
        // The call takes no argument: it gets the message from the exception being handled, so it
        // belongs inside a catch block.
        EXPECT_EQ(ReportInternalError(), 100);
    }
    EXPECT_STREQ(RokGetErrorStr(), "from a handler");
}

TEST(ErrorState, ErrorStrIsACopy) {
    SetErrorCode(2);
    const char* first = RokGetErrorStr();
    // The text is copied before the next error is set; the test does not read the first pointer
    // again after that.
    std::string kept = first;
    SetErrorCode(3);
    EXPECT_EQ(kept, "Invalid input file");
    EXPECT_STREQ(RokGetErrorStr(), "Invalid output file name or format");
}

TEST(TranEscapesTable, ReplacesLeftToRight) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A hash and the character after it are replaced as a pair, and an unknown pair loses its
    // hash. In "###" the first two give one hash and the third, with nothing after it, stays,
    // which makes "##".
    const Case cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"it#.s", "it's"},
        {"#:quoted#:", "\"quoted\""},
        {"one#ntwo", "one\r\ntwo"},
        {"a#tb", "a\tb"},
        {"##", "#"},
        {"###", "##"},
        {"#x", "x"},
        {"#%s", "%s"},
        {"ends with#", "ends with#"},
        {"#", "#"},
        {"#.#:#n#t", "'\"\r\n\t"},
    };
    // These texts are not in the table, so TranGet gives back the key itself, with its escapes
    // replaced.
    for (const auto& c : cases) EXPECT_EQ(TranGet(c.in), c.out) << "input " << c.in;
}

TEST_F(Translation, InsertReplaceRemove) {
    EXPECT_EQ(TranGet("Hello"), "Hello");
    RokTranslate("Hello", "Hallo");
    EXPECT_EQ(TranGet("Hello"), "Hallo");
    RokTranslate("Hello", "Servus");
    EXPECT_EQ(TranGet("Hello"), "Servus");
    // An empty translation removes the entry, so the lookup falls back to the key.
    RokTranslate("Hello", "");
    EXPECT_EQ(TranGet("Hello"), "Hello");
    RokTranslate("Absent", "");
    EXPECT_EQ(TranGet("Absent"), "Absent");
    EXPECT_EQ(TranGet("hello"), "hello") << "keys are case-sensitive";
}

TEST_F(Translation, KeepsSortedOrderForLookups) {
    // The keys are added out of order, and the capital Z sorts before the small letters by
    // character code, so an insert at the wrong place would make a lookup fail.
    const char* keys[] = {"m", "c", "x", "a", "q", "b", "Z"};
    for (const char* k : keys) RokTranslate(k, (std::string(k) + "!").c_str());
    for (const char* k : keys) EXPECT_EQ(TranGet(k), std::string(k) + "!");
    RokTranslateClear();
    for (const char* k : keys) EXPECT_EQ(TranGet(k), k);
}

TEST_F(Translation, OkBecomesTwoLinesAndBack) {
    RokTranslate("OK", "All#nfine");
    // Clearing the errors again makes the text for OK pass through the changed table.
    RokClearErrors();
    EXPECT_STREQ(RokGetErrorStr(), "All\r\nfine");
    RokTranslate("OK", "");
    RokClearErrors();
    EXPECT_STREQ(RokGetErrorStr(), "OK");
}

TEST_F(Translation, UnknownErrorTranslatedKeepsNumber) {
    // The key is the text without the number, so one entry serves all unknown codes.
    RokTranslate("Unknown error", "Unbekannter Fehler");
    SetErrorCode(7);
    EXPECT_STREQ(RokGetErrorStr(), "Unbekannter Fehler (7)");
}

TEST_F(Translation, TrailingHashAndFormatCharactersStay) {
    RokTranslate("Invalid input file", "Bad input #");
    SetErrorCode(2);
    EXPECT_STREQ(RokGetErrorStr(), "Bad input #");
    RokTranslate("Invalid input file", "%s%n%d");
    SetErrorCode(2);
    EXPECT_STREQ(RokGetErrorStr(), "%s%n%d") << "a translation is never a format string";
}

TEST_F(Translation, NullTextsAreHarmless) {
    RokTranslate(nullptr, "x");
    // A null translation leaves the key as it was, and a null key must not crash.
    RokTranslate("y", nullptr);
    EXPECT_EQ(TranGet("y"), "y");
}

}  // namespace
