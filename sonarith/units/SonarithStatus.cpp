/*
 * Turns the status codes of the audio services into readable reasons and raises them as
 * exceptions. Each family has its own text table, to-string function and check function: a check
 * lets noErr pass and otherwise looks up the text and throws it under the family's exception name.
 * Codes missing from a table fall back to a text built from the number itself. Failures that
 * cannot be thrown go instead to a replaceable diagnostic handler, the only mutable state here,
 * which a mutex guards.
 */
#include "sonarith/units/SonarithStatus.h"

#include <array>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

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

// Searched by key, because these four-character codes form no consecutive run that could serve as
// an index. The families keep separate tables since they share codes: 'fmt?' reads "Data Format
// Unsupported" here but "Unsupported Data Format" in kFormatTexts.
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

constexpr Entry kFormatTexts[] = {
    {kAudioFormatUnspecifiedError, "Format Unspecified"},
    {kAudioFormatBadPropertySizeError, "Bad Property Size"},
    {kAudioFormatBadSpecifierSizeError, "Bad Specifier Size"},
    {kAudioFormatUnsupportedDataFormatError, "Unsupported Data Format"},
    {kAudioFormatUnknownFormatError, "Unknown Format Error"},
};

// Keyed rather than indexed: the codes have gaps, and paramErr (-50) lies far from the rest. The
// value -10863 is also a graph code, so the check function that is called decides the exception
// name and the text.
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

// Linear scan in which the first matching entry wins; N is deduced from the array, so a table can
// grow without other changes.
template <size_t N>
std::string lookup(const Entry (&table)[N], OSStatus status) {
    for (const Entry& e : table)
        if (e.first == status) return e.second;
    return SonarithStatusCommentString(status);
}

// Order in the table is the mapping, so a new text must sit at its code's distance from `first`.
// With first = -66561, status -66563 gives index 2, "Non PCM Client Format"; status 0 gives a
// negative index and takes the fallback.
template <size_t N>
std::string lookupRange(const std::array<const char*, N>& table, OSStatus first, OSStatus status) {
    // Codes run downwards from `first`; widen before subtracting so no value can overflow.
    int64_t index = int64_t(first) - int64_t(status);
    if (index >= 0 && index < int64_t(N)) return table[size_t(index)];
    return SonarithStatusCommentString(status);
}

} // namespace

std::string SonarithStatusCommentString(OSStatus status) {
    std::string text = std::to_string(status);
    // Unsigned, so the shifts below bring in zeros instead of copies of the sign bit.
    uint32_t code = uint32_t(status);
    bool printable = true;
    for (int shift = 24; shift >= 0; shift -= 8) {
        unsigned c = (code >> shift) & 0xFF;
        // One byte outside printable ASCII drops the whole quoted part. For example, -50 is
        // 0xFFFFFFCE, whose top byte 0xFF fails, so the text is just "-50"; any negative status
        // ends the same way.
        if (c < 0x20 || c > 0x7E) printable = false;
    }
    if (printable) text += " '" + sonarith::fourccString(code) + "'";
    return text;
}

void SonarithRaise(const std::string& name, const std::string& reason) {
    throw SonarithException(name, reason);
}

std::string ExtAudioFileStatusToString(OSStatus status) {
    return lookupRange(kExtAudioFileTexts, kExtAudioFileError_InvalidProperty, status);
}
std::string AudioFileStatusToString(OSStatus status) { return lookup(kAudioFileTexts, status); }
std::string FormatStatusToString(OSStatus status) { return lookup(kFormatTexts, status); }
std::string ComponentResultToString(OSStatus status) { return lookup(kComponentTexts, status); }
std::string GraphStatusToString(OSStatus status) {
    return lookupRange(kGraphTexts, kAUGraphErr_NodeNotFound, status);
}

void CheckExtAudioFileStatus(OSStatus status) {
    if (status != noErr) SonarithRaise(kExtAudioFileExceptionName, ExtAudioFileStatusToString(status));
}
void CheckAudioFileStatus(OSStatus status) {
    if (status != noErr) SonarithRaise(kAudioFileExceptionName, AudioFileStatusToString(status));
}
void CheckFormatStatus(OSStatus status) {
    if (status != noErr) SonarithRaise(kAudioFormatExceptionName, FormatStatusToString(status));
}
// Component and audio unit failures alike are raised under the property exception name, whichever
// call returned the status.
void CheckComponentResult(OSStatus status) {
    if (status != noErr) SonarithRaise(kAudioUnitPropertyExceptionName, ComponentResultToString(status));
}
void CheckGraphStatus(OSStatus status) {
    if (status != noErr) SonarithRaise(kAudioUnitGraphExceptionName, GraphStatusToString(status));
}

namespace {
std::mutex gDiagnosticMutex;
// Null stands for the default output to stderr. Shared ownership lets a report in progress keep
// its handler alive while another thread replaces it.
std::shared_ptr<SonarithDiagnosticHandler> gDiagnosticHandler;
} // namespace

void SonarithSetDiagnosticHandler(SonarithDiagnosticHandler handler) {
    // An empty function becomes a null pointer, which restores the default. The allocation happens
    // before the lock is taken, so the mutex is not held during it.
    auto next = handler ? std::make_shared<SonarithDiagnosticHandler>(std::move(handler)) : nullptr;
    std::lock_guard<std::mutex> guard(gDiagnosticMutex);
    gDiagnosticHandler = std::move(next);
}

void SonarithReportDiagnostic(const SonarithException& failure) noexcept {
    std::shared_ptr<SonarithDiagnosticHandler> handler;
    {
        std::lock_guard<std::mutex> guard(gDiagnosticMutex);
        // Only the pointer is copied under the lock. The handler then runs unlocked, so it may
        // itself set a new handler or report another failure without deadlocking on this mutex.
        handler = gDiagnosticHandler;
    }
    try {
        if (handler) {
            (*handler)(failure);
            // Reached only when the handler returned normally; with no handler, or after one that
            // threw, control goes on to the stderr line.
            return;
        }
    } catch (...) {
        // A handler that throws is heard through the default.
    }
    std::fprintf(stderr, "sonarith: %s: %s\n", failure.name().c_str(), failure.reason().c_str());
}

} // namespace sonarith
