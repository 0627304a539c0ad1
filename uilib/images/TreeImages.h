// Images of the network tree window, drawn at run time (no artwork files): the tree's
// node images by display type and the three images of its tool bar.
#pragma once

#include <windows.h>
#include <commctrl.h>

// Positions in the tree's image list: display types 0 to 11 by their value, then the
// share kinds that have no display type of their own.
constexpr int imgNodeGeneric = 0;
constexpr int imgNodeDomain = 1;
constexpr int imgNodeServer = 2;
constexpr int imgNodeShare = 3;  // a disk share
constexpr int imgNodeFile = 4;
constexpr int imgNodeGroup = 5;
constexpr int imgNodeNetwork = 6;
constexpr int imgNodeRoot = 7;
constexpr int imgNodeShareAdmin = 8;
constexpr int imgNodeDirectory = 9;
constexpr int imgNodeTree = 10;
constexpr int imgNodeNdsContainer = 11;
constexpr int imgNodeShareUnknown = 12;
constexpr int imgNodePrintShare = 13;
constexpr int imgNodeIpcShare = 14;
constexpr int NetTreeImageCount = 15;

// Positions in the network tree's bar image list.
constexpr int imgTreeScanStart = 0;
constexpr int imgTreeScanStop = 1;
constexpr int imgConnClose = 2;
constexpr int NetTreeBarImageCount = 3;

class TCanvas;

// Paints node image Index (imgNode...) on a canvas, for other trees that show the same
// things (a computer, a folder, a file).
void DrawNetTreeNode(TCanvas& C, int Index);

// The tree's node images, Size x Size with alpha. The caller destroys the list.
HIMAGELIST CreateNetTreeImages(int Size);
// The tool bar's images; Disabled gives the greyed set. The caller destroys the list.
HIMAGELIST CreateNetTreeBarImages(int Size, bool Disabled);
