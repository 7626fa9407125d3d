#pragma once
// The document's side of project files. PTDocument reads a file into a project model
// (model/PTProjectModel.h, which writes and reads the file's keys) and puts views of its blocks
// into the window; it writes the project model it gathers from its views (PTDocument::projectModel).
//
// Threads: main thread only.

#include <QString>

// What the document's hooks answer for a type name other than "Pebbletone Project": the platform's
// user-cancelled error (general error domain, code 3072), which asks for no alert.
inline constexpr int userCancelledErrorCode = 3072;
QString userCancelledErrorText();
