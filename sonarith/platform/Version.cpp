// The library's version, for programs that link it at run time.
extern "C" const char* SonarithVersion() { return "0.1.0"; }
