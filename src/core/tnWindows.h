#pragma once

class QWidget;
class QString;

// Where a window the operator opens appears: beside the window it was opened from, at its size hint, inside the
// available area of that window's screen (never over the main window's menu bar in the top-left corner).
// GUI thread only.
namespace tnWindows
{
// Sizes apWindow to its size hint and moves it beside apParent's window: to its
// right where there is room, else to its left, else as far right as the screen allows. Without a parent it
// is centred on the primary screen. Call before show(); the window keeps its place once shown.
void placeBeside(QWidget *apWindow, const QWidget *apParent);
// placeBeside the first time (a window moved before keeps its place), then show, raise and activate.
void showBeside(QWidget *apWindow, const QWidget *apParent);
// A text shown in a label or title that may be as long as the operator typed it: cut to anMaxChars with an
// ellipsis in the middle (the full text belongs in the tooltip).
QString elidedName(const QString &arText, int anMaxChars = 40);
} // namespace tnWindows
