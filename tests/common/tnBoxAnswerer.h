#pragma once

#include <QMessageBox>

#include <functional>

namespace tnTest
{
// Called with every message box once it is shown, from inside its modal loop, so that a test can inspect
// and answer it (click a button, close it). An empty function restores the modal default.
typedef std::function<void(QMessageBox &)> tfMessageBoxAnswerer;
void setMessageBoxAnswerer(tfMessageBoxAnswerer afAnswerer);
} // namespace tnTest
