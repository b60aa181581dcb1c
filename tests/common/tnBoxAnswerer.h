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
// Makes the platform data and waits until its notice about this machine's user groups has come and gone (it
// comes from a timer, whenever the settings name a group the machine lacks, as an unset operator group always
// is), so that it never lands in a test's own boxes. Leaves the modal default in place of any answerer.
// False when the notice did not come.
bool takePlatformDataNotice();
// The common answerer: appends every box's text to arTexts and ends the box with aeAnswer. arTexts must live
// until another answerer (or none) is set.
void collectMessageBoxes(QStringList &arTexts, QMessageBox::StandardButton aeAnswer = QMessageBox::Ok);
} // namespace tnTest
