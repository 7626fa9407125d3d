// The library's version, for programs that link it at run time.
#include "sonarith/version.h"

namespace sonarith {

const char* SonarithVersion() { return SONARITH_VERSION_STRING; }

} // namespace sonarith
