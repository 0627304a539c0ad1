// File helpers: existence test and the program's folder.
#pragma once

#include <string>

// True when Name opens for reading as an existing file (reads shared); closed at once.
bool FileExists(const char* Name);
inline bool FileExists(const std::string& Name) { return FileExists(Name.c_str()); }

// Folder of the running program's file, ending in a backslash.
std::string GetProgramDir();
