/*
 * Turns numeric status codes into exceptions with readable text and passes failures to a
 * diagnostic handler. A service records what went wrong with FailWith and returns the status; the
 * caller gives that status to the check function of the matching family, on the same thread, since
 * the record is per thread. Success clears the record. Failure throws with a reason from the
 * family's table and a message from the record, or from a general word list when the record does
 * not match. The diagnostic handler is separate state, shared by all threads under a mutex.
 */
#include "sonarith/units/SonarithStatus.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "sonarith/units/FailureDetail.h"

namespace sonarith {

using namespace detail;

namespace {

using Entry = std::pair<OSStatus, const char*>;

// Indexed by -66561 - status.
constexpr std::array<const char*, 10> kExtAudioFileTexts = {
    "Invalid Property",
    "Invalid Property Size",
    "Non PCM Client Format",
    "Invalid Channel Map",
    "Invalid Operation Order",
    "Invalid Data Format",
    "Max Packet Size Unknown",
    "Invalid Seek",
    "Async Writhe Too Large",
    "Async Write Buffer Overflow",
};

// Searched by value, so the order of entries is free, unlike the two tables indexed by position,
// where moving a text would attach it to another code.
constexpr Entry kAudioFileTexts[] = {
    {kAudioFileUnspecifiedError, "File Unspecified"},
    {kAudioFileUnsupportedFileTypeError, "File Type Unsupported"},
    {kAudioFileUnsupportedDataFormatError, "Data Format Unsupported"},
    {kAudioFileUnsupportedPropertyError, "Property Unsupported"},
    {kAudioFileBadPropertySizeError, "Bad Property Size"},
    {kAudioFilePermissionsError, "Invalid File Permissions"},
    {kAudioFileNotOptimizedError, "Not Optimized"},
    {kAudioFileFormatNameUnavailableError, "Format Name Unavailable"},
    {kAudioFileInvalidChunkError, "Invalid Chunk"},
    {kAudioFileDoesNotAllow64BitDataSizeError, "Does not Allow 64 Bit Data Size"},
    {kAudioFileInvalidPacketOffsetError, "Invalid Packet Offset"},
    {kAudioFileInvalidFileError, "Invalid File"},
    {kAudioFileOperationNotSupportedError, "Operation not Supported"},
};

// The family decides the wording: an unsupported data format reads "Unsupported Data Format" here
// but "Data Format Unsupported" in the file table.
constexpr Entry kFormatTexts[] = {
    {kAudioFormatUnspecifiedError, "Format Unspecified"},
    {kAudioFormatBadPropertySizeError, "Bad Property Size"},
    {kAudioFormatBadSpecifierSizeError, "Bad Specifier Size"},
    {kAudioFormatUnsupportedDataFormatError, "Unsupported Data Format"},
    {kAudioFormatUnknownFormatError, "Unknown Format Error"},
};

constexpr Entry kComponentTexts[] = {
    {paramErr, "Invalid Parameter"},
    {kAudioUnitErr_InvalidProperty, "Invalid Property"},
    {kAudioUnitErr_InvalidParameter, "Inavalid Parameter"},
    {kAudioUnitErr_InvalidElement, "Inavalid Element"},
    {kAudioUnitErr_NoConnection, "No Connection"},
    {kAudioUnitErr_FailedInitialization, "Failed Initialization"},
    {kAudioUnitErr_TooManyFramesToProcess, "Too Many Frames To Process"},
    {kAudioUnitErr_IllegalInstrument, "Illegal Instrument"},
    {kAudioUnitErr_InstrumentTypeNotFound, "Instrument Type Not Found"},
    {kAudioUnitErr_InvalidFile, "Invalid FIle"},
    {kAudioUnitErr_UnknownFileType, "Unknown File Type"},
    {kAudioUnitErr_FileNotSpecified, "File Not Specified"},
    {kAudioUnitErr_FormatNotSupported, "Format Not Supported"},
    {kAudioUnitErr_Uninitialized, "UnInitialized"},
    {kAudioUnitErr_InvalidScope, "Invalid Scope"},
    {kAudioUnitErr_PropertyNotWritable, "Property Not Writable"},
    {kAudioUnitErr_CannotDoInCurrentContext, "Can Not Do In Current Context"},
    {kAudioUnitErr_InvalidPropertyValue, "Invalid Property Value"},
    {kAudioUnitErr_PropertyNotInUse, "Property Not In Use"},
    {kAudioUnitErr_Initialized, "Initialized"},
    {kAudioUnitErr_InvalidOfflineRender, "Invalid Offline Render"},
    {kAudioUnitErr_Unauthorized, "Unauthorized"},
};

// Indexed by -10860 - status.
constexpr std::array<const char*, 5> kGraphTexts = {
    "Node Not Found",
    "Invalid Connection",
    "Second Output Unit Added :Audio Graph can contain only one output unit",
    "Can Not Do in Current Context",
    "Invalid AudioUnit",
};

// The first entry with the status wins. A status the table lacks is no error: it comes back as its
// number, so the reason is never empty for an unknown code.
template <size_t N>
std::string lookup(const Entry (&table)[N], OSStatus status) {
    for (const Entry& e : table)
        if (e.first == status) return e.second;
    return SonarithStatusCommentString(status);
}

template <size_t N>
std::string lookupRange(const std::array<const char*, N>& table, OSStatus first, OSStatus status) {
    // Codes run downwards from `first`; widen before subtracting so no value can overflow.
    int64_t index = int64_t(first) - int64_t(status);
    // With first = -66561, status -66563 gives index 2, "Non PCM Client Format". Status -66560
    // gives -1 and falls through to the number, as does anything past the end of the table.
    if (index >= 0 && index < int64_t(N)) return table[size_t(index)];
    return SonarithStatusCommentString(status);
}

// What a status means, said for the people who read the messages. One text a code: where two
// families share a code, they mean the same by it.
constexpr Entry kWords[] = {
    {paramErr, "an argument is not valid"},
    {unimpErr, "this is not implemented"},
    {ioErr, "an input or output error occurred"},
    {dskFulErr, "the disk is full"},
    {eofErr, "the end of the file was reached"},
    {kAudioFileNotOpenError, "the file is not open"},
    {kAudioFilePositionError, "the position lies outside the file"},
    {fnfErr, "the file or folder does not exist"},
    {wPrErr, "the disk is write-protected"},
    {permErr, "permission denied"},
    {memFullErr, "there is not enough memory"},
    {badComponentInstance, "the audio unit has been closed"},
    {badComponentSelector, "the audio unit does not answer this call"},
    {kExtAudioFileError_InvalidProperty, "the file has no such property"},
    {kExtAudioFileError_InvalidPropertySize, "the property's value has the wrong size"},
    {kExtAudioFileError_NonPCMClientFormat, "the client format is not linear PCM"},
    {kExtAudioFileError_InvalidChannelMap, "the channel map is not valid"},
    {kExtAudioFileError_InvalidOperationOrder, "the calls came in the wrong order"},
    {kExtAudioFileError_InvalidDataFormat, "the data format is not valid"},
    {kExtAudioFileError_MaxPacketSizeUnknown, "the largest packet size is unknown"},
    {kExtAudioFileError_InvalidSeek, "the position cannot be reached"},
    {kExtAudioFileError_AsyncWriteTooLarge, "the write is larger than the write queue"},
    {kExtAudioFileError_AsyncWriteBufferOverflow, "the write queue is full"},
    {kAudioFileUnspecifiedError, "the file could not be handled"},
    {kAudioFileUnsupportedFileTypeError, "the file type is not supported"},
    {kAudioFileUnsupportedDataFormatError, "the data format is not supported"},
    {kAudioFileUnsupportedPropertyError, "the property is not supported"},
    {kAudioFileBadPropertySizeError, "the property's value has the wrong size"},
    {kAudioFilePermissionsError, "the file's permissions do not allow it"},
    {kAudioFileNotOptimizedError, "the file is not optimized"},
    {kAudioFileFormatNameUnavailableError, "the format has no name"},
    {kAudioFileInvalidChunkError, "a chunk of the file is not valid"},
    {kAudioFileDoesNotAllow64BitDataSizeError, "the file type does not allow 64-bit data sizes"},
    {kAudioFileInvalidPacketOffsetError, "the packet offset is not valid"},
    {kAudioFileInvalidFileError, "the file is not valid"},
    {kAudioFileOperationNotSupportedError, "the operation is not supported"},
    {kAudioFormatUnspecifiedError, "an unspecified failure"},
    {kAudioFormatUnsupportedPropertyError, "the property is not supported"},
    {kAudioFormatBadSpecifierSizeError, "the specifier has the wrong size"},
    {kAudioFormatUnknownFormatError, "the format is not known"},
    {kAudioConverterErr_InvalidInputSize, "the input size is not valid"},
    {kAudioConverterErr_InvalidOutputSize, "the output size is not valid"},
    {kAudioConverterErr_RequiresPacketDescriptionsError, "packet descriptions are needed"},
    {kAudioConverterErr_InputSampleRateOutOfRange, "the input sampling rate is out of range"},
    {kAudioConverterErr_OutputSampleRateOutOfRange, "the output sampling rate is out of range"},
    {kAudioUnitErr_InvalidProperty, "the audio unit has no such property"},
    {kAudioUnitErr_InvalidParameter, "the audio unit has no such parameter"},
    {kAudioUnitErr_InvalidElement, "the audio unit has no such element"},
    {kAudioUnitErr_NoConnection, "nothing is connected to the input"},
    {kAudioUnitErr_FailedInitialization, "the audio unit could not be initialized"},
    {kAudioUnitErr_TooManyFramesToProcess, "too many frames to process at once"},
    {kAudioUnitErr_IllegalInstrument, "the instrument is not valid"},
    {kAudioUnitErr_InstrumentTypeNotFound, "the instrument type was not found"},
    {kAudioUnitErr_InvalidFile, "the file is not valid"},
    {kAudioUnitErr_UnknownFileType, "the file type is not known"},
    {kAudioUnitErr_FileNotSpecified, "no file was given"},
    {kAudioUnitErr_FormatNotSupported, "the format is not supported"},
    {kAudioUnitErr_Uninitialized, "the audio unit is not initialized"},
    {kAudioUnitErr_InvalidScope, "the audio unit has no such scope"},
    {kAudioUnitErr_PropertyNotWritable, "the property cannot be written"},
    {kAudioUnitErr_CannotDoInCurrentContext, "this cannot be done now"},
    {kAudioUnitErr_InvalidPropertyValue, "the property's value is not valid"},
    {kAudioUnitErr_PropertyNotInUse, "the property is not in use"},
    {kAudioUnitErr_Initialized, "the audio unit is initialized already"},
    {kAudioUnitErr_InvalidOfflineRender, "the offline render is not valid"},
    {kAudioUnitErr_Unauthorized, "this is not authorized"},
    {kAudioUnitErr_RenderTimeout, "the render took too long"},
    {kAudioHardwareNotRunningError, "the output device is not running"},
    {kAudioHardwareBadDeviceError, "there is no such output device"},
    {kAudioHardwareIllegalOperationError, "the output device does not allow it"},
    {kAUGraphErr_NodeNotFound, "the graph has no such node"},
    {kAUGraphErr_InvalidConnection, "the connection is not valid"},
    {kAUGraphErr_OutputNodeErr, "a graph can hold only one output unit"},
    {kAUGraphErr_InvalidAudioUnit, "the audio unit is not valid"},
};

// The failure recorded last on this thread; status 0 when none. A fixed buffer: no allocation,
// so that recording and forgetting are safe on any thread.
struct Recorded {
    OSStatus status = noErr;
    // Not initialized, so it may be read only while status is non-zero, which means FailWith has
    // filled it.
    char text[480];
};
// One record per thread needs no lock, but a failure recorded on one thread cannot be picked up by
// a check on another.
thread_local Recorded tlRecorded;

bool isPrintableCode(OSStatus status) {
    // Goes through the four bytes from the most significant down, and all must be printable ASCII.
    // 0x666D743F passes as 'fmt?'; -50 is 0xFFFFFFCE and fails at its first byte.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned c = (uint32_t(status) >> shift) & 0xFF;
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

} // namespace

std::string SonarithStatusCommentString(OSStatus status) {
    std::string text = std::to_string(status);
    // The number always comes first, and only codes made of four printable characters get the
    // quoted form as well; -50 stays "-50".
    if (isPrintableCode(status)) text += " '" + sonarith::fourccString(uint32_t(status)) + "'";
    return text;
}

// Gives one form or the other, never both: the characters when all four bytes are printable,
// otherwise the decimal number.
std::string SonarithException::code() const {
    return isPrintableCode(_status) ? sonarith::fourccString(uint32_t(_status)) : std::to_string(_status);
}

// For failures that carry no status. The thread's record is neither read nor cleared here.
void SonarithRaise(const std::string& name, const std::string& reason) {
    throw SonarithException(name, reason);
}

namespace detail {

// Returns the status it was given, so a service can record and return in one statement. A later
// call on the same thread overwrites the earlier record. Both texts are copied, so they need to
// live only for the call; `what` must be a valid string, while `why` may be null or empty and then
// the parentheses are left out. Texts too long for the buffer are cut to 479 characters plus the
// terminator.
OSStatus FailWith(OSStatus status, const char* what, const char* why) {
    Recorded& r = tlRecorded;
    r.status = status;
    if (why && *why)
        std::snprintf(r.text, sizeof r.text, "%s (%s)", what, why);
    else
        std::snprintf(r.text, sizeof r.text, "%s", what);
    return status;
}

void ForgetFailure() noexcept {
    // Resetting the status is enough, since the text is read only when a non-zero status matches.
    tlRecorded.status = noErr;
}

std::string StatusInWords(OSStatus status) {
    // Searches all families in one list, so the wording does not depend on which check was called.
    // An unlisted status still gives a full phrase that includes its number.
    for (const Entry& e : kWords)
        if (e.first == status) return e.second;
    return "an unknown failure (status " + SonarithStatusCommentString(status) + ")";
}

std::string TakeFailureMessage(OSStatus status) {
    Recorded& r = tlRecorded;
    // The record counts only if it describes this very status. With -50 recorded and -10879 passed
    // in, the text belongs to another failure, and the general words for -10879 are used instead.
    const bool recorded = status != noErr && r.status == status;
    // Cleared whether it matched or not, so each record serves at most one message. The text
    // itself stays in the buffer and is still intact for the copy below.
    r.status = noErr;
    return recorded ? std::string(r.text) : StatusInWords(status);
}

} // namespace detail

namespace {

// Raises a status of a family (not 0): its reason from the family's table, its message from what
// the service recorded.
[[noreturn]] void raise(const char* name, std::string reason, OSStatus status) {
    // This uses up the thread's record, so a second check of the same status would get the general
    // words.
    throw SonarithException(name, std::move(reason), status, TakeFailureMessage(status));
}

} // namespace

std::string ExtAudioFileStatusToString(OSStatus status) {
    return lookupRange(kExtAudioFileTexts, kExtAudioFileError_InvalidProperty, status);
}
std::string AudioFileStatusToString(OSStatus status) { return lookup(kAudioFileTexts, status); }
std::string FormatStatusToString(OSStatus status) { return lookup(kFormatTexts, status); }
std::string ComponentResultToString(OSStatus status) { return lookup(kComponentTexts, status); }
std::string GraphStatusToString(OSStatus status) {
    // Counts down from -10860: -10862 gives index 2, the text about a second output unit. Code
    // -10863 is shared with the audio unit family, which is why the general word list has it only
    // under its audio unit name.
    return lookupRange(kGraphTexts, kAUGraphErr_NodeNotFound, status);
}

void CheckExtAudioFileStatus(OSStatus status) {
    // Success must clear the record too. Otherwise a -50 recorded earlier and handled by its
    // caller could lend its text to a later, unrelated -50 that came without a record. The other
    // checks rely on the same step.
    if (status == noErr) return ForgetFailure();
    raise(kExtAudioFileExceptionName, ExtAudioFileStatusToString(status), status);
}
void CheckAudioFileStatus(OSStatus status) {
    if (status == noErr) return ForgetFailure();
    // Statuses overlap between families, so the check has to match the service that returned the
    // status: it fixes both the exception name and the reason table.
    raise(kAudioFileExceptionName, AudioFileStatusToString(status), status);
}
void CheckFormatStatus(OSStatus status) {
    if (status == noErr) return ForgetFailure();
    raise(kAudioFormatExceptionName, FormatStatusToString(status), status);
}
void CheckComponentResult(OSStatus status) {
    if (status == noErr) return ForgetFailure();
    // Component and audio unit failures are both raised under the property exception's name,
    // whichever call returned them.
    raise(kAudioUnitPropertyExceptionName, ComponentResultToString(status), status);
}
void CheckGraphStatus(OSStatus status) {
    if (status == noErr) return ForgetFailure();
    raise(kAudioUnitGraphExceptionName, GraphStatusToString(status), status);
}

namespace {
// Guards only the pointer below, not the running of the handler.
std::mutex gDiagnosticMutex;
// Null means the default, a line on stderr. Shared ownership lets a report keep using a handler
// that is being replaced.
std::shared_ptr<SonarithDiagnosticHandler> gDiagnosticHandler;
} // namespace

void SonarithSetDiagnosticHandler(SonarithDiagnosticHandler handler) {
    // An empty function becomes null here, which restores the default. The allocation happens
    // before the lock is taken, so if it throws the old handler stays in place.
    auto next = handler ? std::make_shared<SonarithDiagnosticHandler>(std::move(handler)) : nullptr;
    std::lock_guard<std::mutex> guard(gDiagnosticMutex);
    // A report that already holds the old handler finishes with it, so that handler may still be
    // running after this returns.
    gDiagnosticHandler = std::move(next);
}

void SonarithReportDiagnostic(const SonarithException& failure) noexcept {
    std::shared_ptr<SonarithDiagnosticHandler> handler;
    {
        std::lock_guard<std::mutex> guard(gDiagnosticMutex);
        // Takes a reference under the lock and calls after releasing it, so a handler may itself
        // install another handler without deadlock. It also means that reports from several
        // threads can run the same handler at once, and the handler has to cope with that.
        handler = gDiagnosticHandler;
    }
    // The function is noexcept, so an exception escaping from the handler would end the program;
    // it is caught here instead.
    try {
        if (handler) {
            (*handler)(failure);
            // Only a handler that returns normally replaces the default output.
            return;
        }
    } catch (...) {
        // A handler that throws is heard through the default.
    }
    // Reached when no handler is set or when the handler threw, so a failure is still written in
    // both cases.
    std::fprintf(stderr, "sonarith: %s: %s\n", failure.name().c_str(), failure.what());
}

} // namespace sonarith
