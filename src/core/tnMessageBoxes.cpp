/*
 * Reduces the ready-made dialogs to one routine that builds a box from a small spec, runs it and
 * turns its outcome into a standard button. Boxes built by other code join at the last step, where
 * the installed presenter or, without one, Qt's own modal loop takes over. The presenter pointer
 * is the only state shared between calls and has no lock.
 */
#include "core/tnMessageBoxes.h"

#include "core/tcEventLog.h"
#include "core/tnSystem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDebug>
#include <QTimer>

namespace tnSystem
{
namespace
{
std::shared_ptr<tcMessageBoxPresenter> gpPresenter; // GUI thread only, like the boxes

// The dialogs below fill this by position in a brace list, so a new or moved field means changing
// every one of those lists.
struct tsBoxSpec
{
    QMessageBox::Icon eIcon;
    QMessageBox::StandardButtons eButtons;
    bool bStayOnTop;
    QMessageBox::StandardButton eDefault;     // NoButton: Qt's choice
    QMessageBox::StandardButton eNoChoice;    // result when the box ends without a clicked button
};

QMessageBox::StandardButton runBox(const QString &arText, const tsBoxSpec &arSpec)
{
    // The cast gives null both without an application object and for a plain QCoreApplication; a
    // widget can be built in neither case.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return arSpec.eNoChoice;

    QMessageBox cBox(arSpec.eIcon, QString::fromLatin1(tnSystem::appCaption), arText, arSpec.eButtons,
                     QApplication::activeWindow());
    // The text is read as HTML: a caller must escape "<" and "&" in names it inserts, and a bare
    // line break shows as a blank.
    cBox.setTextFormat(Qt::RichText);
    if (arSpec.bStayOnTop)
        cBox.setWindowFlags(cBox.windowFlags() | Qt::WindowStaysOnTopHint);
    if (arSpec.eDefault != QMessageBox::NoButton) {
        cBox.setDefaultButton(arSpec.eDefault);
        // Closing the window or pressing Escape then gives the default rather than Qt's pick.
        if (arSpec.eNoChoice == arSpec.eDefault)
            cBox.setEscapeButton(arSpec.eDefault);
    }
    // A copy: the presenter may replace itself while its box is open.
    if (std::shared_ptr<tcMessageBoxPresenter> pPresenter = gpPresenter)
        pPresenter->present(cBox);
    else
        cBox.exec();
    // Null when the box ended without a button, for instance when a presenter returns without
    // clicking one.
    QAbstractButton *pClicked = cBox.clickedButton();
    return pClicked ? cBox.standardButton(pClicked) : arSpec.eNoChoice;
}
} // namespace

// The outcome stays in the box, where the caller reads it. Unlike runBox this makes no test for a
// QApplication, since the caller needed one to build the box.
void presentMessageBox(QMessageBox &arBox)
{
    qInfo().noquote() << arBox.text();
    if (std::shared_ptr<tcMessageBoxPresenter> pPresenter = gpPresenter)
        pPresenter->present(arBox);
    else
        arBox.exec();
}

void setMessageBoxPresenter(std::shared_ptr<tcMessageBoxPresenter> apPresenter)
{
    gpPresenter = std::move(apPresenter);
}

QMessageBox::StandardButton criticalDialog(const QString &arText)
{
    qWarning().noquote() << arText;
    tcEventLog::log(tcEventLog::CriticalError, arText);
    // Cancel is not among the buttons offered, so a caller can tell "no button clicked" from Ok.
    return runBox(arText, {QMessageBox::Critical, QMessageBox::Ok, true, QMessageBox::NoButton, QMessageBox::Cancel});
}

QMessageBox::StandardButton warningDialog(const QString &arText)
{
    qWarning().noquote() << arText;
    return runBox(arText, {QMessageBox::Warning, QMessageBox::Ok, true, QMessageBox::NoButton, QMessageBox::Cancel});
}

QMessageBox::StandardButton infoDialog(const QString &arText)
{
    qDebug().noquote() << arText;
    return runBox(arText,
                  {QMessageBox::Information, QMessageBox::Ok, false, QMessageBox::NoButton, QMessageBox::Cancel});
}

bool okCancelDialog(const QString &arText)
{
    qDebug() << "tnSystem::okCancelDialog" << arText;
    return runBox(arText, {QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel, true, QMessageBox::NoButton,
                           QMessageBox::Cancel}) == QMessageBox::Ok;
}

QMessageBox::StandardButton yesNoCancelDialog(const QString &arText, QMessageBox::StandardButton aeDefault)
{
    qDebug() << "tnSystem::yesNoCancelDialog" << arText;
    return runBox(arText, {QMessageBox::Question, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, true,
                           aeDefault, QMessageBox::Cancel});
}

QMessageBox::StandardButton yesNoDialog(const QString &arText, QMessageBox::StandardButton aeDefault)
{
    qDebug() << "tnSystem::yesNoDialog" << arText;
    // Corrected before use because the value serves twice below, as default button and as result
    // without a click; both must be a button the box has.
    if (aeDefault != QMessageBox::Yes)
        aeDefault = QMessageBox::No;
    return runBox(arText, {QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, true, aeDefault, aeDefault});
}
} // namespace tnSystem
