#pragma once

/// @file
/// Status codes of the audio services and the exceptions Sonarith raises for them.
///
/// Every service call returns an OSStatus; Sonarith hands it at once to its family's check
/// function, which raises a SonarithException named after the family with a fixed reason text.
/// No Sonarith operation returns an error code to its caller.
///
/// Threading: the to-string and check functions read only constant tables and may be called from
/// any thread (the audio thread and the streaming reader included). An exception is seen only by
/// the handlers of the thread that raised it.

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "sonarith/units/FourCC.h"
#include "sonarith/units/Export.h"

namespace sonarith::detail {

/// A status, as in AudioTypes.h (declared here too, so that this header stands on its own).
using OSStatus = int32_t;

/// @name General results
///@{

/// General statuses of the services; 0 (noErr) is success.
inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus paramErr = -50;
inline constexpr OSStatus unimpErr = -4;
inline constexpr OSStatus ioErr = -36;
inline constexpr OSStatus dskFulErr = -34;
inline constexpr OSStatus eofErr = -39;
inline constexpr OSStatus fnfErr = -43;
inline constexpr OSStatus wPrErr = -44;
inline constexpr OSStatus permErr = -54;
inline constexpr OSStatus memFullErr = -108;
inline constexpr OSStatus badComponentInstance = OSStatus(0x80008001u);
inline constexpr OSStatus badComponentSelector = OSStatus(0x80008002u);

///@}
/// @name Extended audio file (reading and writing with format conversion)
///@{

/// Statuses of the extended audio file service; ExtAudioFileStatusToString() gives their reasons.
inline constexpr OSStatus kExtAudioFileError_InvalidProperty = -66561;
inline constexpr OSStatus kExtAudioFileError_InvalidPropertySize = -66562;
inline constexpr OSStatus kExtAudioFileError_NonPCMClientFormat = -66563;
inline constexpr OSStatus kExtAudioFileError_InvalidChannelMap = -66564;
inline constexpr OSStatus kExtAudioFileError_InvalidOperationOrder = -66565;
inline constexpr OSStatus kExtAudioFileError_InvalidDataFormat = -66566;
inline constexpr OSStatus kExtAudioFileError_MaxPacketSizeUnknown = -66567;
inline constexpr OSStatus kExtAudioFileError_InvalidSeek = -66568;
inline constexpr OSStatus kExtAudioFileError_AsyncWriteTooLarge = -66569;
inline constexpr OSStatus kExtAudioFileError_AsyncWriteBufferOverflow = -66570;

///@}
/// @name Audio file (file types, containers, global information)
///@{

/// Statuses of the audio file service; AudioFileStatusToString() gives their reasons.
inline constexpr OSStatus kAudioFileUnspecifiedError = OSStatus(sonarith::fourcc("wht?"));
inline constexpr OSStatus kAudioFileUnsupportedFileTypeError = OSStatus(sonarith::fourcc("typ?"));
inline constexpr OSStatus kAudioFileUnsupportedDataFormatError = OSStatus(sonarith::fourcc("fmt?"));
inline constexpr OSStatus kAudioFileUnsupportedPropertyError = OSStatus(sonarith::fourcc("pty?"));
inline constexpr OSStatus kAudioFileBadPropertySizeError = OSStatus(sonarith::fourcc("!siz"));
inline constexpr OSStatus kAudioFilePermissionsError = OSStatus(sonarith::fourcc("prm?"));
inline constexpr OSStatus kAudioFileNotOptimizedError = OSStatus(sonarith::fourcc("optm"));
inline constexpr OSStatus kAudioFileFormatNameUnavailableError = OSStatus(sonarith::fourcc("nme?"));
inline constexpr OSStatus kAudioFileInvalidChunkError = OSStatus(sonarith::fourcc("chk?"));
inline constexpr OSStatus kAudioFileDoesNotAllow64BitDataSizeError = OSStatus(sonarith::fourcc("off?"));
inline constexpr OSStatus kAudioFileInvalidPacketOffsetError = OSStatus(sonarith::fourcc("pck?"));
inline constexpr OSStatus kAudioFileInvalidFileError = OSStatus(sonarith::fourcc("dta?"));
inline constexpr OSStatus kAudioFileOperationNotSupportedError = OSStatus(sonarith::fourcc("op??"));
inline constexpr OSStatus kAudioFileNotOpenError = -38;
inline constexpr OSStatus kAudioFileEndOfFileError = -39;
inline constexpr OSStatus kAudioFilePositionError = -40;
inline constexpr OSStatus kAudioFileFileNotFoundError = -43;

///@}
/// @name Audio format (format information)
///@{

/// Statuses of the audio format service; FormatStatusToString() gives their reasons.
inline constexpr OSStatus kAudioFormatUnspecifiedError = OSStatus(sonarith::fourcc("what"));
inline constexpr OSStatus kAudioFormatUnsupportedPropertyError = OSStatus(sonarith::fourcc("prop"));
inline constexpr OSStatus kAudioFormatBadPropertySizeError = OSStatus(sonarith::fourcc("!siz"));
inline constexpr OSStatus kAudioFormatBadSpecifierSizeError = OSStatus(sonarith::fourcc("!spc"));
inline constexpr OSStatus kAudioFormatUnsupportedDataFormatError = OSStatus(sonarith::fourcc("fmt?"));
inline constexpr OSStatus kAudioFormatUnknownFormatError = OSStatus(sonarith::fourcc("!fmt"));

///@}
/// @name Audio converter (used inside the extended-file service)
///@{

/// Statuses of the converter inside the extended audio file service.
inline constexpr OSStatus kAudioConverterErr_FormatNotSupported = OSStatus(sonarith::fourcc("fmt?"));
inline constexpr OSStatus kAudioConverterErr_OperationNotSupported = OSStatus(sonarith::fourcc("op??"));
inline constexpr OSStatus kAudioConverterErr_PropertyNotSupported = OSStatus(sonarith::fourcc("prop"));
inline constexpr OSStatus kAudioConverterErr_InvalidInputSize = OSStatus(sonarith::fourcc("insz"));
inline constexpr OSStatus kAudioConverterErr_InvalidOutputSize = OSStatus(sonarith::fourcc("otsz"));
inline constexpr OSStatus kAudioConverterErr_BadPropertySizeError = OSStatus(sonarith::fourcc("!siz"));
inline constexpr OSStatus kAudioConverterErr_RequiresPacketDescriptionsError = OSStatus(sonarith::fourcc("!pkd"));
inline constexpr OSStatus kAudioConverterErr_InputSampleRateOutOfRange = OSStatus(sonarith::fourcc("!isr"));
inline constexpr OSStatus kAudioConverterErr_OutputSampleRateOutOfRange = OSStatus(sonarith::fourcc("!osr"));

///@}
/// @name Components and audio units
///@{

/// Statuses of components and audio units; ComponentResultToString() gives their reasons.
inline constexpr OSStatus kAudioUnitErr_InvalidProperty = -10879;
inline constexpr OSStatus kAudioUnitErr_InvalidParameter = -10878;
inline constexpr OSStatus kAudioUnitErr_InvalidElement = -10877;
inline constexpr OSStatus kAudioUnitErr_NoConnection = -10876;
inline constexpr OSStatus kAudioUnitErr_FailedInitialization = -10875;
inline constexpr OSStatus kAudioUnitErr_TooManyFramesToProcess = -10874;
inline constexpr OSStatus kAudioUnitErr_IllegalInstrument = -10873;
inline constexpr OSStatus kAudioUnitErr_InstrumentTypeNotFound = -10872;
inline constexpr OSStatus kAudioUnitErr_InvalidFile = -10871;
inline constexpr OSStatus kAudioUnitErr_UnknownFileType = -10870;
inline constexpr OSStatus kAudioUnitErr_FileNotSpecified = -10869;
inline constexpr OSStatus kAudioUnitErr_FormatNotSupported = -10868;
inline constexpr OSStatus kAudioUnitErr_Uninitialized = -10867;
inline constexpr OSStatus kAudioUnitErr_InvalidScope = -10866;
inline constexpr OSStatus kAudioUnitErr_PropertyNotWritable = -10865;
inline constexpr OSStatus kAudioUnitErr_CannotDoInCurrentContext = -10863;
inline constexpr OSStatus kAudioUnitErr_InvalidPropertyValue = -10851;
inline constexpr OSStatus kAudioUnitErr_PropertyNotInUse = -10850;
inline constexpr OSStatus kAudioUnitErr_Initialized = -10849;
inline constexpr OSStatus kAudioUnitErr_InvalidOfflineRender = -10848;
inline constexpr OSStatus kAudioUnitErr_Unauthorized = -10847;
inline constexpr OSStatus kAudioUnitErr_RenderTimeout = -66745;
inline constexpr OSStatus kAudioComponentErr_InstanceInvalidated = -66749;
inline constexpr OSStatus kAudioComponentErr_TooManyInstances = -66750;
inline constexpr OSStatus kAudioComponentErr_UnsupportedType = -66751;
inline constexpr OSStatus kAudioComponentErr_DuplicateDescription = -66752;
inline constexpr OSStatus kAudioComponentErr_NotPermitted = -66748;
inline constexpr OSStatus kAudioComponentErr_InitializationTimedOut = -66747;
inline constexpr OSStatus kAudioComponentErr_InvalidFormat = -66746;
/// The output device could not be opened or has gone away.
inline constexpr OSStatus kAudioHardwareNotRunningError = OSStatus(sonarith::fourcc("stop"));
inline constexpr OSStatus kAudioHardwareUnspecifiedError = OSStatus(sonarith::fourcc("what"));
inline constexpr OSStatus kAudioHardwareBadDeviceError = OSStatus(sonarith::fourcc("!dev"));
inline constexpr OSStatus kAudioHardwareIllegalOperationError = OSStatus(sonarith::fourcc("nope"));

///@}
/// @name Audio unit graphs
///@{

/// Statuses of the graph service; GraphStatusToString() gives their reasons.
inline constexpr OSStatus kAUGraphErr_NodeNotFound = -10860;
inline constexpr OSStatus kAUGraphErr_InvalidConnection = -10861;
inline constexpr OSStatus kAUGraphErr_OutputNodeErr = -10862;
inline constexpr OSStatus kAUGraphErr_CannotDoInCurrentContext = -10863;
inline constexpr OSStatus kAUGraphErr_InvalidAudioUnit = -10864;

///@}

} // namespace sonarith::detail

namespace sonarith {

/// @name Exception names and the fixed reasons raised directly
///@{

/// The name of the exceptions of its family.
inline constexpr const char* kExtAudioFileExceptionName = "ExtAudioFileException";
inline constexpr const char* kAudioFileExceptionName = "AudioFileException";
inline constexpr const char* kAudioFormatExceptionName = "AudioFormatException";
inline constexpr const char* kAudioUnitPropertyExceptionName = "AudioUnitPropertyException";
inline constexpr const char* kAudioUnitGraphExceptionName = "AudioUnitGraphException";
inline constexpr const char* kSonarithNodeExceptionName = "SonarithNodeException";

///@}

/// "AudioFileException": a path cannot be turned into a file reference.
inline constexpr const char* kFileNotFoundOrInvalidReason = "File not Found or invalid";
/// "ExtAudioFileException": an existing file at the path cannot be removed (or replaced).
inline constexpr const char* kCouldNotDeleteFileReason = "Could not delete file";
/// "AudioFileException": no file at the path and the create flag is off.
inline constexpr const char* kFileNotFoundReason = "File not Found";
/// "SonarithNodeException": a node is asked for its unit while the graph is not open.
inline constexpr const char* kNodeUnitUnavailableReason =
    "Could not get audio unit from graph node. Open the graph first.";

/// The one exception type of Sonarith: callers tell failures apart by name() and show what().
/// User information is always empty.
///
/// Every status a service reports goes to its family's check function (CheckComponentResult(),
/// CheckGraphStatus(), ...), which raises this exception with the family's name (the
/// k...ExceptionName constants) and the status's text as reason. An exception is seen only by the
/// handlers of the thread that raised it: nothing Sonarith raises crosses into another thread,
/// and none is raised on the audio thread.
class SONARITH_EXPORT SonarithException : public std::exception {
public:
    /// An exception of a family's name (e.g. "AudioUnitPropertyException") with a fixed reason
    /// and no status: status() is 0 and the message is the reason.
    SonarithException(std::string name, std::string reason)
        : _name(std::move(name)), _reason(std::move(reason)), _message(_reason) {}
    /// A failing status: the family's name and reason, and a message in words.
    SonarithException(std::string name, std::string reason, detail::OSStatus status, std::string message)
        : _name(std::move(name)), _reason(std::move(reason)), _message(std::move(message)), _status(status) {}

    /// The family's name, one of the k...ExceptionName constants.
    const std::string& name() const noexcept { return _name; }
    /// What failed, to be shown to a user.
    const std::string& reason() const noexcept { return _reason; }
    /// The status that failed; 0 for a fixed reason.
    detail::OSStatus status() const noexcept { return _status; }
    /// The status as its four characters when all four are printable ("typ?"), else in decimal
    /// ("-50").
    std::string code() const;
    /// What could not be done and, in parentheses, why, in the words of the library below where
    /// the failure came from one (libsndfile, RtAudio): "cannot open the device (the sound server
    /// refused the stream: ...)". For a fixed reason, the reason.
    const std::string& message() const noexcept { return _message; }
    /// Always null in Sonarith.
    const void* userInfo() const noexcept { return nullptr; }
    /// The message.
    const char* what() const noexcept override { return _message.c_str(); }

private:
    std::string _name;
    std::string _reason;
    std::string _message;
    detail::OSStatus _status = 0;
};

/// Where failures go that no caller can hear: a destructor cannot raise (a written file that its
/// destructor could not complete, for example). The default handler writes one line to standard
/// error. Set it once at start-up; it may be called on any thread but the audio thread. An empty
/// handler restores the default.
using SonarithDiagnosticHandler = std::function<void(const SonarithException& failure)>;
/// Sets the handler of failures no caller can hear (see SonarithDiagnosticHandler).
SONARITH_EXPORT void SonarithSetDiagnosticHandler(SonarithDiagnosticHandler handler);
/// Hands a failure to the handler; never throws.
SONARITH_EXPORT void SonarithReportDiagnostic(const SonarithException& failure) noexcept;

/// Raises a SonarithException with the given name and reason.
[[noreturn]] SONARITH_EXPORT void SonarithRaise(const std::string& name, const std::string& reason);

///@{

/// The reason text of a status in each family: the table's text, or for codes the table does not
/// list (0 included) the code in decimal followed by its four characters in quotes when all four
/// are printable, e.g. "1886547824 'prop'".
SONARITH_EXPORT std::string ExtAudioFileStatusToString(detail::OSStatus status);
SONARITH_EXPORT std::string AudioFileStatusToString(detail::OSStatus status);
SONARITH_EXPORT std::string FormatStatusToString(detail::OSStatus status);
SONARITH_EXPORT std::string ComponentResultToString(detail::OSStatus status);
SONARITH_EXPORT std::string GraphStatusToString(detail::OSStatus status);
///@}

///@{

/// Do nothing for 0; otherwise raise the family's exception with the family's text as reason,
/// the status, and as message why the call failed (as the service told it, else the status in
/// words).
SONARITH_EXPORT void CheckExtAudioFileStatus(detail::OSStatus status);
SONARITH_EXPORT void CheckAudioFileStatus(detail::OSStatus status);
SONARITH_EXPORT void CheckFormatStatus(detail::OSStatus status);
SONARITH_EXPORT void CheckComponentResult(detail::OSStatus status);
SONARITH_EXPORT void CheckGraphStatus(detail::OSStatus status);
///@}

/// The text for a status that no family lists (see above).
SONARITH_EXPORT std::string SonarithStatusCommentString(detail::OSStatus status);

} // namespace sonarith
