#pragma once

#include <QMessageBox>
#include <QStringList>

#include <functional>

namespace tnTest
{
// Called with every message box once it is shown, from inside its modal loop, so that a test can inspect
// and answer it (click a button, close it). An empty function restores the modal default.
typedef std::function<void(QMessageBox &)> tfMessageBoxAnswerer;
void setMessageBoxAnswerer(tfMessageBoxAnswerer afAnswerer);
// Makes the platform data; true when it holds its notice about groups this machine lacks (as an unset operator
// group always is). The platform data shows no box of its own: start-up shows the notice.
bool takePlatformDataNotice();
// The common answerer: appends every box's text to arTexts and ends the box with aeAnswer. arTexts must live
// until another answerer (or none) is set.
void collectMessageBoxes(QStringList &arTexts, QMessageBox::StandardButton aeAnswer = QMessageBox::Ok);
} // namespace tnTest
