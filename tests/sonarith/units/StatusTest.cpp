/*
 * Checks how status codes become texts and exceptions, for five families of codes. A table pairs
 * each family's text function with its check function, and the tests walk through that table or
 * index into it, so its order is shared by all of them. The tests cover success, the contents of
 * the exception, the listed texts, and the fallback for codes a family does not list. The
 * functions are called directly, without opening an audio unit or a file.
 */
#include "sonarith/units/SonarithStatus.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace sonarith;
using namespace sonarith::detail;

using sonarith::fourcc;

namespace {

// The name is both the label in failure messages and the exception name that the check function
// must raise.
struct Family {
    const char* name;
    std::function<std::string(OSStatus)> text;
    std::function<void(OSStatus)> check;
};

// The position in this table matters: the cases below refer to families by index, 0 to 4, and the
// list of sample codes follows the same order. A new family belongs at the end, with a sample code
// added to that list.
const Family kFamilies[] = {
    {"ExtAudioFileException", ExtAudioFileStatusToString, CheckExtAudioFileStatus},
    {"AudioFileException", AudioFileStatusToString, CheckAudioFileStatus},
    {"AudioFormatException", FormatStatusToString, CheckFormatStatus},
    {"AudioUnitPropertyException", ComponentResultToString, CheckComponentResult},
    {"AudioUnitGraphException", GraphStatusToString, CheckGraphStatus},
};

// Taking the array by reference with five elements accepts exactly four characters plus the
// terminator, so a literal of any other length does not compile.
OSStatus cc(const char (&s)[5]) { return OSStatus(fourcc(s)); }

} // namespace

TEST(StatusTest, ZeroRaisesNothingInAnyFamily) {
    for (const Family& f : kFamilies) EXPECT_NO_THROW(f.check(noErr)) << f.name;
}

TEST(StatusTest, CheckRaisesFamilyNameWithItsTextAndNoUserInfo) {
    // A status each family lists, and one listed nowhere.
    const OSStatus listed[] = {-66569, cc("typ?"), cc("!spc"), -10878, -10862};
    // The list of codes is indexed in step with the table, so it needs an entry for each family.
    for (size_t i = 0; i < std::size(kFamilies); ++i) {
        // 12345 is in none of the tables, so this round shows that a check raises for a code
        // without a text of its own.
        for (OSStatus s : {listed[i], OSStatus(12345)}) {
            try {
                kFamilies[i].check(s);
                ADD_FAILURE() << kFamilies[i].name << " did not raise " << s;
            } catch (const SonarithException& e) {
                EXPECT_EQ(e.name(), kFamilies[i].name);
                // The expected reason comes from the family's own text function, so this checks
                // that the two functions agree. The wording itself is pinned down by the table of
                // texts in the next test.
                EXPECT_EQ(e.reason(), kFamilies[i].text(s));
                EXPECT_STREQ(e.what(), e.reason().c_str());
                EXPECT_EQ(e.userInfo(), nullptr);
            }
        }
    }
}

// The texts are compared as they stand, including unusual spelling and capitals, so editing a
// message means editing its case here too.
TEST(StatusTest, TablesGiveTheirTextsVerbatim) {
    struct Case {
        int family;
        OSStatus status;
        const char* text;
    };
    // Some codes appear in two families with different texts: "fmt?" is worded differently in
    // families 1 and 2, and -10863 differs between 3 and 4 in a single capital letter.
    const Case cases[] = {
        {0, -66561, "Invalid Property"},
        {0, -66569, "Async Writhe Too Large"},
        {0, -66570, "Async Write Buffer Overflow"},
        {1, cc("wht?"), "File Unspecified"},
        {1, cc("fmt?"), "Data Format Unsupported"},
        {1, cc("!siz"), "Bad Property Size"},
        {1, cc("off?"), "Does not Allow 64 Bit Data Size"},
        {1, cc("op??"), "Operation not Supported"},
        {2, cc("what"), "Format Unspecified"},
        {2, cc("fmt?"), "Unsupported Data Format"},
        {2, cc("!siz"), "Bad Property Size"},
        {2, cc("!fmt"), "Unknown Format Error"},
        {3, -50, "Invalid Parameter"},
        {3, -10878, "Inavalid Parameter"},
        {3, -10877, "Inavalid Element"},
        {3, -10871, "Invalid FIle"},
        {3, -10867, "UnInitialized"},
        {3, -10863, "Can Not Do In Current Context"},
        {3, -10847, "Unauthorized"},
        {4, -10860, "Node Not Found"},
        {4, -10862, "Second Output Unit Added :Audio Graph can contain only one output unit"},
        {4, -10863, "Can Not Do in Current Context"},
        {4, -10864, "Invalid AudioUnit"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kFamilies[c.family].text(c.status), c.text)
            << kFamilies[c.family].name << " " << c.status;
}

// A code without a text is written in decimal. If all four of its bytes are printable characters,
// they follow in quotes: 1886547824 is 0x70726F70, which gives 'prop'.
TEST(StatusTest, UnlistedCodesGetDecimalAndPrintableCharacters) {
    struct Case {
        int family;
        OSStatus status;
        std::string text;
    };
    // The code 0x80008001 contains bytes that are not printable, so it gets the decimal form
    // alone, read as a signed number: -2147450879. The two INT32 limits check that the sign and
    // all the digits survive at the ends of the range.
    const Case cases[] = {
        // Just outside the contiguous ranges.
        {0, -66571, "-66571"},
        {0, -66560, "-66560"},
        {4, -10859, "-10859"},
        {4, -10865, "-10865"},
        // Tables are separate: a code of one family has no text in another.
        {4, -50, "-50"},
        {0, -10864, "-10864"},
        {3, -10864, "-10864"},
        {1, cc("!spc"), std::to_string(cc("!spc")) + " '!spc'"},
        {2, cc("prop"), "1886547824 'prop'"},
        {3, 0, "0"},
        {1, OSStatus(0x80008001u), "-2147450879"},
        {0, INT32_MIN, "-2147483648"},
        {4, INT32_MAX, "2147483647"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kFamilies[c.family].text(c.status), c.text)
            << kFamilies[c.family].name << " " << c.status;
}

TEST(StatusTest, NamedConstantsCarryTheirCodes) {
    // The number spells "fmt?" byte by byte: 0x66, 0x6D, 0x74, 0x3F.
    EXPECT_EQ(kAudioFileUnsupportedDataFormatError, 0x666D743F);
    EXPECT_EQ(kAudioFormatUnsupportedDataFormatError, kAudioFileUnsupportedDataFormatError);
    // Two names for one code, -10863. The text therefore depends on which family's function is
    // asked, not on the number alone.
    EXPECT_EQ(kAudioUnitErr_CannotDoInCurrentContext, kAUGraphErr_CannotDoInCurrentContext);
}
