/*
 * Shows the live state of the XY stage, sends typed controller commands and runs a travel test
 * between the two corners of the limits. One timer drives both display and test: a tick refreshes
 * the lamps and positions, then moves the test on by at most one state. The test button is the
 * switch for the test, so start, abort and normal end all pass through runTest. Device signals
 * bring in command replies and connection changes. The command history and the iteration count are
 * kept in the settings between sessions.
 */
#include "stage/tcXYDebug.h"

#include "core/tcSettings.h"
#include "core/tnSystem.h"
#include "stage/tcXYCtrlInterface.h"
#include "ui_tcXYDebug.h"

#include <QDebug>
#include <QLocale>
#include <QMetaEnum>
#include <QTimerEvent>

namespace
{
const char *const gaGroup = "tcXYDebug";
// Serves both as the last entry of the history list and as the text compared when an entry is
// picked.
const char *const gaClearHistory = "Clear History";
// Timer periods: a slow refresh while idle, and a faster one below during the test so that
// arrivals are noticed sooner.
constexpr int gnIdleMs = 500;
constexpr int gnTestMs = 100;

const char *stateName(tcXYDebug::teTestState aeState)
{
    return QMetaEnum::fromType<tcXYDebug::teTestState>().valueToKey(int(aeState));
}
} // namespace

tcXYDebug::tcXYDebug(tcXYCtrlInterface *apXYCtrl, bool abExpert, QWidget *apParent)
    : QWidget(apParent), mpUi(new Ui::tcXYDebug), mpXYCtrl(apXYCtrl), mbExpert(abExpert)
{
    Q_ASSERT(mpXYCtrl);
    mpUi->setupUi(this); // connects the on_<widget>_<signal> slots by name
    // setChecked emits no clicked, so showing the present state does not send it back to the
    // device.
    mpUi->pushButtonPeriodic->setChecked(mpXYCtrl->isPeriodicPolling());

    {
        tpSettings pSettings = tcSettings::getSettings();
        pSettings->beginGroup(QLatin1String(gaGroup));
        qDebug() << "tcXYDebug::tcXYDebug" << pSettings->fileName() << pSettings->group();
        mpUi->comboBoxHistory->addItems(pSettings->value(QStringLiteral("commands")).toStringList());
        // Must stay last: new commands go in at index 0, and the destructor leaves out the last
        // entry when saving.
        mpUi->comboBoxHistory->addItem(QLatin1String(gaClearHistory));
        mnNumIter = pSettings->value(QStringLiteral("num_iter")).toInt();
        pSettings->endGroup();
    }
    mpUi->spinBoxTestIterations->setValue(mnNumIter);

    mcGrey.load(QStringLiteral(":/Resources/Grey_Light_Icon.svg"));
    mcGreen.load(QStringLiteral(":/Resources/Green_Light_Icon.svg"));
    mcRed.load(QStringLiteral(":/Resources/Red_Light_Icon.svg"));
    mpUi->labelXon->setPixmap(mcGrey);
    mpUi->labelYon->setPixmap(mcGrey);

    // The handlers test mbExpert as well, so the lock does not rest on disabled widgets alone.
    if (!mbExpert) {
        mpUi->lineEditCmd->setEnabled(false);
        mpUi->pushButtonTest->setEnabled(false);
        mpUi->pushButtonPeriodic->setEnabled(false);
        mpUi->spinBoxTestIterations->setEnabled(false);
    }

    // Fills the panel once, as the signal connected below can only bring later changes.
    updateInfo(mpXYCtrl->isConnected());

    connect(mpXYCtrl, &tcXYCtrlInterface::connected, this, &tcXYDebug::updateInfo);
    connect(mpXYCtrl, &tcXYCtrlInterface::result, this, &tcXYDebug::onIfResult);
    connect(mpUi->checkBoxStayOnTop, &QCheckBox::clicked, this, &tcXYDebug::slot_checkBoxStayOnTop);
    // Uses toggled rather than clicked, so that setChecked(false) in timerEvent also reaches
    // runTest.
    connect(mpUi->pushButtonTest, &QPushButton::toggled, this, &tcXYDebug::runTest);

    restartTimer(gnIdleMs);
}

// mnNumIter is taken from the spin box when a test starts, so a number entered without starting a
// test is not saved.
tcXYDebug::~tcXYDebug()
{
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(QLatin1String(gaGroup));
    qDebug() << "tcXYDebug::~tcXYDebug" << pSettings->fileName() << pSettings->group();
    QStringList cCommands;
    // Stops before the Clear History entry: with 4 items, 0 to 2 are saved.
    for (int i = 0; i + 1 < mpUi->comboBoxHistory->count(); ++i)
        cCommands << mpUi->comboBoxHistory->itemText(i);
    pSettings->setValue(QStringLiteral("commands"), cCommands);
    pSettings->setValue(QStringLiteral("num_iter"), mnNumIter);
    pSettings->endGroup();
}

// The old timer is ended first, or it would go on ticking under an id that timerEvent no longer
// knows.
void tcXYDebug::restartTimer(int anMs)
{
    if (mnTimerId)
        killTimer(mnTimerId);
    mnTimerId = startTimer(anMs);
}

void tcXYDebug::on_lineEditCmd_returnPressed()
{
    if (!mbExpert)
        return; // raw controller commands are for experts only
    const QString cCmd = mpUi->lineEditCmd->text();
    if (cCmd.isEmpty())
        return;
    // A command already in the list keeps its place and is not added twice; a difference in case
    // makes it a new one.
    if (mpUi->comboBoxHistory->findText(cCmd, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
        mpUi->comboBoxHistory->insertItem(0, cCmd);

    int nIndex = -1;
    // For a CONEX the leading digit picks the controller: "1TP" goes to index 0 and "2TP" to index
    // 1. Other texts, and commands for another controller type, keep -1.
    if (mpXYCtrl->controllerType() == tcXYCtrlInterface::eCONEX) {
        if (cCmd.startsWith(QLatin1Char('1')))
            nIndex = 0;
        else if (cCmd.startsWith(QLatin1Char('2')))
            nIndex = 1;
    }
    mpXYCtrl->sendCommand(cCmd, nIndex);
}

// A picked command is only copied to the edit line; it is sent when Return is pressed there.
void tcXYDebug::on_comboBoxHistory_activated(QString text)
{
    if (text == QLatin1String(gaClearHistory)) {
        // This removes the Clear History entry too, so it has to be put back.
        mpUi->comboBoxHistory->clear();
        mpUi->comboBoxHistory->addItem(QLatin1String(gaClearHistory));
        return;
    }
    mpUi->lineEditCmd->setText(text);
}

// Shows a reply only if its command matches the edit line, with line ends removed before
// comparing. If the operator changes the line before the reply comes, the reply is dropped. A
// reply "A\r\nB" is shown as "A B".
void tcXYDebug::onIfResult(QString arCmd, QString arResult)
{
    arCmd.remove(QLatin1Char('\r'));
    arCmd.remove(QLatin1Char('\n'));
    if (arCmd != mpUi->lineEditCmd->text())
        return; // polling and moves started elsewhere
    arResult.remove(QLatin1Char('\r'));
    arResult.replace(QLatin1Char('\n'), QLatin1Char(' '));
    mpUi->lineEditResult->setText(arResult);
}

void tcXYDebug::on_pushButtonPeriodic_clicked(bool abCheck)
{
    if (!mbExpert)
        return;
    mpXYCtrl->setPeriodicPolling(abCheck);
}

void tcXYDebug::slot_checkBoxStayOnTop(bool abOn)
{
    // Changing a window flag hides the widget in Qt, so show must follow.
    setWindowFlag(Qt::WindowStaysOnTopHint, abOn);
    show();
    raise();
}

void tcXYDebug::updateInfo(bool abConnected)
{
    // The placeholder takes "is " or "dis", which gives "is connected" or "disconnected".
    QString cText = tr("Controller %1connected\n\n").arg(abConnected ? QStringLiteral("is ") : QStringLiteral("dis"));
    for (int i = 0; i < 2; ++i) {
        const tsXyAxis &rAxis = mpXYCtrl->axisRecord(i);
        // Compared by address: xAxis has to return the very record that axisRecord hands out, not
        // an equal copy.
        cText += tr("Axis %1 is %2\n").arg(i).arg(mpXYCtrl->xAxis() == &rAxis ? QStringLiteral("X") : QStringLiteral("Y"));
        cText += QStringLiteral("-----------\n");
        cText += tr("CH %1 / CTLR %2 %3\n")
                     .arg(rAxis.mnAxis)
                     .arg(rAxis.mnCtlrIndex)
                     .arg(rAxis.mbInvert ? QStringLiteral("Inverted") : QStringLiteral("normal"));
        cText += tr("Model %1 - SN %2\n").arg(rAxis.mcIdent, rAxis.mcPartNumber);
        cText += tr("Backlash = %1\n").arg(QString::number(rAxis.mnBacklash, 'g', QLocale::FloatingPointShortest));
        cText += QStringLiteral("\n");
    }
    mpUi->labelSetupInfo->setText(cText);
    mpUi->labelSetupInfo->adjustSize();
}

// timerEvent repeats the same text on ticks without news, and the comparison keeps those repeats
// out of the log.
void tcXYDebug::info(const QString &arText)
{
    if (arText == mpUi->labelInfo->text())
        return;
    qInfo() << "tcXYDebug::info" << arText;
    mpUi->labelInfo->setText(arText);
}

void tcXYDebug::runTest(bool abOn)
{
    if (abOn && !mbExpert) {
        // Without the blocker, setChecked would call this method again with false.
        const QSignalBlocker cBlock(mpUi->pushButtonTest);
        mpUi->pushButtonTest->setChecked(false);
        return;
    }
    if (abOn) {
        meTestState = teTestState::eeInitializing;
        mpXYCtrl->setPeriodicPolling(true);
        // Emits no clicked, hence the direct setPeriodicPolling call before it. Polling is left on
        // when the test ends.
        mpUi->pushButtonPeriodic->setChecked(true);
        mnNumIter = mpUi->spinBoxTestIterations->value();
        mpXYCtrl->moveXToPos(mpXYCtrl->xMin());
        mpXYCtrl->moveYToPos(mpXYCtrl->yMin());
        restartTimer(gnTestMs);
    } else {
        meTestState = teTestState::eeInactive;
        // The test used the spin box as a countdown, so the chosen number is put back.
        mpUi->spinBoxTestIterations->setValue(mnNumIter);
        restartTimer(gnIdleMs);
    }
    mpUi->pushButtonPeriodic->setEnabled(!abOn && mbExpert);
    mpUi->lineEditCmd->setEnabled(!abOn && mbExpert);
    mpUi->spinBoxTestIterations->setEnabled(!abOn && mbExpert);
}

QString tcXYDebug::pointText(const QPointF &arPoint) const
{
    return tnSystem::pointFToString(arPoint, 3);
}

// Only issues the two moves; timerEvent finds out later whether the stage has arrived.
void tcXYDebug::moveTo(const QPointF &arPoint)
{
    mpXYCtrl->moveXToPos(arPoint.x());
    mpXYCtrl->moveYToPos(arPoint.y());
}

// Ticks do nothing while the panel is hidden, so a running test waits in its state until the panel
// is visible again.
void tcXYDebug::timerEvent(QTimerEvent *apEvent)
{
    if (apEvent->timerId() != mnTimerId) {
        QWidget::timerEvent(apEvent);
        return;
    }
    if (!isVisible())
        return;

    const bool bXOk = mpXYCtrl->isAxisStateOk(false);
    const bool bYOk = mpXYCtrl->isAxisStateOk(true);
    bool bM1 = false;
    bool bM2 = false;
    mpXYCtrl->isMoving(&bM1, &bM2);
    // An error outranks motion: red for an error, otherwise green while moving and grey at rest.
    mpUi->labelXon->setPixmap(!bXOk ? mcRed : (bM1 ? mcGreen : mcGrey));
    mpUi->labelYon->setPixmap(!bYOk ? mcRed : (bM2 ? mcGreen : mcGrey));
    mpUi->labelXPos->setText(QString::number(mpXYCtrl->x(), 'f', 5));
    mpUi->labelYPos->setText(QString::number(mpXYCtrl->y(), 'f', 5));

    const teTestState ePrev = meTestState;
    if (ePrev != teTestState::eeInactive && (!bXOk || !bYOk)) {
        const QString cText = tr("Controller error... aborting test X=%1 Y=%2").arg(bXOk ? 1 : 0).arg(bYOk ? 1 : 0);
        qWarning() << "tcXYDebug::error" << cText;
        mpUi->labelInfo->setText(cText);
        // The slot runs at once, so meTestState is eeInactive before the switch below and this
        // tick issues no further move.
        mpUi->pushButtonTest->setChecked(false); // runs runTest(false)
    }

    const QPointF cP0(mpXYCtrl->xMin(), mpXYCtrl->yMin());
    const QPointF cP1(mpXYCtrl->xLimit(), mpXYCtrl->yLimit());
    const bool bStill = !bM1 && !bM2;
    switch (meTestState) {
    case teTestState::eeInactive:
        break;
    case teTestState::eeInitializing:
        info(tr("Starting %1 test iterations").arg(mnNumIter));
        mnCount = 0;
        meTestState = teTestState::eeHoming;
        break;
    case teTestState::eeHoming:
        info(tr("Moving to %1 to begin test").arg(pointText(cP0)));
        // Both tests are needed: the stage can pass the point while moving, or stand still
        // somewhere else.
        if (bStill && mpXYCtrl->isAt(cP0)) {
            info(tr("Iteration %1 - moving to %2 ...").arg(mnCount + 1).arg(pointText(cP1)));
            moveTo(cP1);
            meTestState = teTestState::eeMovingForward;
        }
        break;
    case teTestState::eeMovingForward:
        if (bStill && mpXYCtrl->isAt(cP1)) {
            info(tr("Iteration %1 - moving to %2 ...").arg(mnCount + 1).arg(pointText(cP0)));
            moveTo(cP0);
            meTestState = teTestState::eeMovingBackward;
        }
        break;
    case teTestState::eeMovingBackward:
        if (bStill && mpXYCtrl->isAt(cP0)) {
            // The count goes up after the box is set, so for 3 iterations the box shows 3, 2 and 1
            // on the successive returns. On the third, mnCount reaches 3 and the test ends.
            mpUi->spinBoxTestIterations->setValue(mnNumIter - mnCount);
            ++mnCount;
            info(tr("Completed %1 of %2 test iterations").arg(mnCount).arg(mnNumIter));
            if (mnCount == mnNumIter) {
                mpUi->pushButtonTest->setChecked(false); // runs runTest(false): eeInactive
            } else {
                info(tr("Iteration %1 - moving to %2 ...").arg(mnCount + 1).arg(pointText(cP1)));
                moveTo(cP1);
                meTestState = teTestState::eeMovingForward;
            }
        }
        break;
    }
    // ePrev was taken before the error check, so an abort is logged as a change of state too.
    if (meTestState != ePrev)
        qDebug() << "prev_test_state=" << stateName(ePrev) << "meTestState=" << stateName(meTestState);
}
