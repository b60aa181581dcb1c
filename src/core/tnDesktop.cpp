#include "core/tnDesktop.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QStandardPaths>
#include <QUrl>

#include "core/tnMessageBoxes.h"
#include "core/tnSystem.h"

QString tnSystem::openFailureText(const QString &arPath)
{
    QString cText = QCoreApplication::translate("tnSystem", "Could not open %1").arg(QDir::toNativeSeparators(arPath));
    // The desktop's opener is xdg-open (package xdg-utils); without it nothing opens a file.
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        cText += QCoreApplication::translate("tnSystem",
                                             "\nNo program that opens files is installed (xdg-open, from xdg-utils): "
                                             "open the file by hand.");
    return cText;
}

bool tnSystem::openLocalFile(const QString &arPath)
{
    // A local-file URL: the path is never taken for a scheme or a command.
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(arPath)))
        return true;
    const QString cText = openFailureText(arPath);
    qWarning().noquote() << cText;
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        QMessageBox cBox(QMessageBox::Warning, QString::fromLatin1(appCaption), cText, QMessageBox::Ok,
                         QApplication::activeWindow());
        // Plain text the operator can select and copy: the path to open by hand.
        cBox.setTextFormat(Qt::PlainText);
        cBox.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        presentMessageBox(cBox);
    }
    return false;
}
