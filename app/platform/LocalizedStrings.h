#pragma once
// The program's string table: user-facing texts looked up by key ("PTFlipUndoActionName" -> "Flip"),
// and the values of the application's information dictionary ("CFBundleHelpBookName"). A key that
// the table does not hold answers the empty string. English texts ship with the program.
//
// Threads: any (the table is immutable).

#include <QString>

QString localizedString(const char* key);

// Values of the application's information dictionary, by key; empty when absent.
QString infoDictionaryValue(const char* key);
