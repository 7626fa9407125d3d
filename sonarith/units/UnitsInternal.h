#pragma once

// What the units' sources share with one another and with the library's own tests, and no
// program: not installed, not exported from the shared library.

#include <string>

#include "sonarith/units/AudioTypes.h"

namespace sonarith {

/// The render callback every unit with a renderer carries; its reference is the unit's record of
/// the bus's renderer. Forwards the request to the renderer and returns its status unchanged (0
/// when none is registered); an exception from the renderer leaves silence and
/// kAudioUnitErr_CannotDoInCurrentContext.
detail::OSStatus _SonarithRenderProc(void* inRefCon, detail::AudioUnitRenderActionFlags* ioActionFlags,
                                     const detail::AudioTimeStamp* inTimeStamp, detail::UInt32 inBusNumber,
                                     detail::UInt32 inNumberFrames, detail::AudioBufferList* ioData);

/// A text from a length-prefixed (Pascal) string in a handle, decoded from Mac Roman to UTF-8.
std::string _pascalToNSString(detail::Handle handle);

} // namespace sonarith
