/*
 * Checks how status codes turn into texts and exceptions. One table pairs each of five families
 * with its text function and its check function, and the tests address the families by their
 * position in it. A check returns on zero and otherwise throws an exception that carries the
 * family name, the family's text as reason, the status, and a message. That message is the status
 * in words, unless FailWith has recorded a failure of the same status on the same thread. A record
 * lasts until the next check, so the order of FailWith and checks matters.
 */
#include "sonarith/units/SonarithStatus.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "sonarith/units/FailureDetail.h"

using namespace sonarith;
using namespace sonarith::detail;

using sonarith::fourcc;

namespace {

// The name is the exception name that check is expected to raise, and text gives the reason
// expected with it.
struct Family {
    const char* name;
    std::function<std::string(OSStatus)> text;
    std::function<void(OSStatus)> check;
};

// The order counts: the array of listed statuses and the family numbers in the case tables below
// are indexes into this one. A new family belongs at the end, together with a new listed status.
const Family kFamilies[] = {
    {"ExtAudioFileException", ExtAudioFileStatusToString, CheckExtAudioFileStatus},
    {"AudioFileException", AudioFileStatusToString, CheckAudioFileStatus},
    {"AudioFormatException", FormatStatusToString, CheckFormatStatus},
    {"AudioUnitPropertyException", ComponentResultToString, CheckComponentResult},
    {"AudioUnitGraphException", GraphStatusToString, CheckGraphStatus},
};

// The parameter is an array of five characters, four and the terminator, so a code of any other
// length does not compile.
OSStatus cc(const char (&s)[5]) { return OSStatus(fourcc(s)); }

} // namespace

TEST(StatusTest, ZeroRaisesNothingInAnyFamily) {
    for (const Family& f : kFamilies) EXPECT_NO_THROW(f.check(noErr)) << f.name;
}

TEST(StatusTest, CheckRaisesFamilyNameWithItsTextAndNoUserInfo) {
    // A status each family lists, and one listed nowhere.
    const OSStatus listed[] = {-66569, cc("typ?"), cc("!spc"), -10878, -10862};
    for (size_t i = 0; i < std::size(kFamilies); ++i) {
        for (OSStatus s : {listed[i], OSStatus(12345)}) {
            try {
                kFamilies[i].check(s);
                ADD_FAILURE() << kFamilies[i].name << " did not raise " << s;
            } catch (const SonarithException& e) {
                EXPECT_EQ(e.name(), kFamilies[i].name);
                // Reason and message come from different sources: the reason from the table of the
                // family that raised, the message from the status alone.
                EXPECT_EQ(e.reason(), kFamilies[i].text(s));
                EXPECT_EQ(e.status(), s);
                EXPECT_EQ(e.message(), StatusInWords(s));
                EXPECT_STREQ(e.what(), e.message().c_str());
                EXPECT_EQ(e.userInfo(), nullptr);
            }
        }
    }
}

TEST(StatusTest, TablesGiveTheirTextsVerbatim) {
    struct Case {
        int family;
        OSStatus status;
        const char* text;
    };
    // The same status can have a different text in each family. 'fmt?' is "Data Format
    // Unsupported" in family 1 and "Unsupported Data Format" in family 2, and the texts for -10863
    // in families 3 and 4 differ in one capital letter. Merging the tables would change what
    // callers read.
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

TEST(StatusTest, UnlistedCodesGetDecimalAndPrintableCharacters) {
    struct Case {
        int family;
        OSStatus status;
        std::string text;
    };
    // An unlisted code gives its decimal number, followed by its four characters in quotes if all
    // of them are printable. 'prop' is 0x70726F70, hence 1886547824. 0x80008001 has bytes that are
    // not printable and becomes a negative number alone. The two ends of the 32-bit range check
    // that the sign and all digits survive.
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
    // The four bytes are the characters f, m, t and ?, so the named constant equals the code
    // 'fmt?' used in the tables.
    EXPECT_EQ(kAudioFileUnsupportedDataFormatError, 0x666D743F);
    EXPECT_EQ(kAudioFormatUnsupportedDataFormatError, kAudioFileUnsupportedDataFormatError);
    // Families share some codes, so a status does not show which family it came from. The check
    // function that is called decides that.
    EXPECT_EQ(kAudioUnitErr_CannotDoInCurrentContext, kAUGraphErr_CannotDoInCurrentContext);
}

TEST(StatusTest, ExceptionsGiveTheirCodeAndTheStatusInWords) {
    struct Case {
        OSStatus status;
        const char* code;
        const char* words;
    };
    // The words depend on the status and not on the family: the file code 'typ?' and the graph
    // code -10862 get their own words although the audio unit check raises them here. code() gives
    // the four characters when all are printable and the number otherwise. A status without words
    // of its own appears as a number inside a general sentence.
    const Case cases[] = {
        {cc("typ?"), "typ?", "the file type is not supported"},
        {cc("stop"), "stop", "the output device is not running"},
        {-50, "-50", "an argument is not valid"},
        {-10863, "-10863", "this cannot be done now"},
        {-10862, "-10862", "a graph can hold only one output unit"},
        // Not printable in all four characters: the number.
        {OSStatus(0x80008001u), "-2147450879", "the audio unit has been closed"},
        {12345, "12345", "an unknown failure (status 12345)"},
        {cc("zzz?"), "zzz?", "an unknown failure (status 2054847039 'zzz?')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        try {
            CheckComponentResult(c.status);
            ADD_FAILURE() << "nothing raised";
        } catch (const SonarithException& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_STREQ(e.what(), c.words);
        }
    }
    // A fixed reason has no status; its message is the reason.
    const SonarithException fixed(kAudioFileExceptionName, kFileNotFoundReason);
    EXPECT_EQ(fixed.status(), 0);
    EXPECT_EQ(fixed.code(), "0");
    EXPECT_STREQ(fixed.what(), "File not Found");
}

// What a service records is the message of the failure it returns, and of no other.
TEST(StatusTest, ARecordedFailureIsTheMessageOfTheNextCheckOfItsStatusOnly) {
    // The return type is spelt out because what() points into the exception, which ends with the
    // catch block. The string copies the text before that.
    auto messageOf = [](const std::function<void()>& check) -> std::string {
        try {
            check();
        } catch (const SonarithException& e) {
            return e.what();
        }
        return "nothing raised";
    };
    const OSStatus stop = kAudioHardwareNotRunningError;
    FailWith(stop, "cannot open the device", "the sound server refused the stream: it is busy");
    // The record gives the message as what failed, followed by the reason in brackets.
    EXPECT_EQ(messageOf([&] { CheckComponentResult(stop); }),
              "cannot open the device (the sound server refused the stream: it is busy)");
    // Taken: the next failure of that status without a record is said in words.
    EXPECT_EQ(messageOf([&] { CheckComponentResult(stop); }), "the output device is not running");

    // Any check forgets the record: one that raises another status, and one that raises nothing
    // (the call whose failure was recorded had its status ignored).
    FailWith(stop, "cannot open the device", "");
    // The graph failure must not borrow the recorded text, since its status is another one. The
    // check after it shows that the record was dropped and not kept for later.
    EXPECT_EQ(messageOf([&] { CheckGraphStatus(kAUGraphErr_NodeNotFound); }), "the graph has no such node");
    EXPECT_EQ(messageOf([&] { CheckComponentResult(stop); }), "the output device is not running");
    FailWith(stop, "cannot open the device", nullptr);
    // A check of zero raises nothing but still ends the record. Otherwise an old failure could
    // explain a later one that has the same status.
    CheckComponentResult(noErr);
    EXPECT_EQ(messageOf([&] { CheckComponentResult(stop); }), "the output device is not running");

    // Without a reason, only what failed; a long reason is cut, not overrun.
    FailWith(stop, "cannot open the device", "");
    // An empty reason leaves out the brackets as well.
    EXPECT_EQ(messageOf([&] { CheckComponentResult(stop); }), "cannot open the device");
    FailWith(stop, "cannot open the device", std::string(4000, 'x'));
    const std::string cut = messageOf([&] { CheckComponentResult(stop); });
    // rfind with position 0 looks only at the start, so this tests for a prefix. The beginning of
    // the reason is kept and its end is cut.
    EXPECT_EQ(cut.rfind("cannot open the device (xxx", 0), 0u);
    // The limit applies to the whole message, although the reason alone had 4000 characters.
    EXPECT_LT(cut.size(), 1000u);

    // A record belongs to its thread.
    std::thread([&] { FailWith(stop, "cannot open the device", "elsewhere"); }).join();
    EXPECT_EQ(messageOf([&] { CheckComponentResult(stop); }), "the output device is not running");
}
