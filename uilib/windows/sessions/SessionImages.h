// Images of the connected users window, drawn at run time (no artwork files): one node
// image per node kind (a user, a group of sessions, a session's computer, a group of
// files, an open file).
#pragma once

#include <windows.h>
#include <commctrl.h>

// Size x Size images with alpha, at the index of their node kind. The caller destroys
// the list.
HIMAGELIST CreateSessionTreeImages(int Size);
