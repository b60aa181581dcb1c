/*
 * Builds a panel that moves an XY stage by steps, to typed positions or to its home position, and
 * that has buttons for the alignment beam and the ZAR. Moves go to the controller given to
 * setXYCtrlInterface(); without one the move handlers do nothing. Positions come back through
 * onXYPosition(), which fills the boxes and switches off arrows at a limit. Arrow keys are turned
 * into clicks on the arrow buttons, so keyboard and mouse share one path to jog(). The beam and
 * ZAR buttons also follow the state that the device reports.
 */
#include "screens/tcAlignControls.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "core/tcPlatformData.h"
#include "core/tnMessageBoxes.h"
#include "devices/tcZARInterface.h"
#include "stage/tcXYCtrlInterface.h"
#include "stage/tcXYDebug.h"

namespace
{
QToolButton *arrowButton(QWidget *apParent, const char *apName, const char *apIcon, const QString &arTip)
{
    auto *pButton = new QToolButton(apParent);
    pButton->setObjectName(QLatin1String(apName));
    pButton->setIcon(QIcon(QLatin1String(apIcon)));
    pButton->setToolTip(arTip);
    // Holding the button down gives one jog, not a series of them.
    pButton->setAutoRepeat(false);
    return pButton;
}

QDoubleSpinBox *positionBox(QWidget *apParent, const char *apName)
{
    auto *pBox = new QDoubleSpinBox(apParent);
    pBox->setObjectName(QLatin1String(apName));
    // Set before any range or value, because the box rounds those to its decimals: with Qt's
    // default of two, 0.001 would become 0.
    pBox->setDecimals(3);
    return pBox;
}
} // namespace

tcAlignControls::tcAlignControls(QWidget *apParent) : QWidget(apParent), tcDebugSource("alignctl")
{
    setObjectName(QStringLiteral("alignControls"));
    setWindowTitle(QStringLiteral("Form"));
    // Kept as members because updateLaserStatus() switches the button between them.
    mcGreyIcon = QIcon(QStringLiteral(":/Resources/Grey_Light_Icon.svg"));
    mcYellowIcon = QIcon(QStringLiteral(":/Resources/Yellow_Light_Icon.svg"));
    mcRedIcon = QIcon(QStringLiteral(":/Resources/Red_Light_Icon.svg"));

    auto *pOuter = new QHBoxLayout(this);
    pOuter->addStretch();
    mpGroupBox = new QGroupBox(tr("Alignment"), this);
    mpGroupBox->setObjectName(QStringLiteral("groupBoxAlignment"));
    pOuter->addWidget(mpGroupBox);
    auto *pGrid = new QGridLayout(mpGroupBox);

    mpUp = arrowButton(mpGroupBox, "toolButtonUp", ":/Resources/up-arrow.svg", tr("Move the platform up (+Y) "));
    mpDown = arrowButton(mpGroupBox, "toolButtonDown", ":/Resources/down-arrow.svg", tr("Move the platform down (-Y) "));
    mpLeft = arrowButton(mpGroupBox, "toolButtonLeft", ":/Resources/left-arrow.svg", tr("Move the platform left (-X) "));
    mpRight = arrowButton(mpGroupBox, "toolButtonRight", ":/Resources/right-arrow.svg", tr("Move the platform right (+X) "));
    mpRight->setText(QStringLiteral("..."));
    mpHome = arrowButton(mpGroupBox, "toolButtonHome", ":/Resources/home.png", tr("Move the platform to home position"));
    auto *pCross = new QGridLayout;
    pCross->addWidget(mpUp, 0, 1);
    pCross->addWidget(mpLeft, 1, 0);
    pCross->addWidget(mpHome, 1, 1);
    pCross->addWidget(mpRight, 1, 2);
    pCross->addWidget(mpDown, 2, 1);
    // The cross spans the four grid rows, so the step, X, Y and button rows stand beside it.
    pGrid->addLayout(pCross, 0, 0, 4, 1);

    auto *pStepLabel = new QLabel(tr("Step (mm):"), mpGroupBox);
    pStepLabel->setObjectName(QStringLiteral("label_4"));
    QFont cBold = pStepLabel->font();
    cBold.setBold(true);
    pStepLabel->setFont(cBold);
    mpStep = positionBox(mpGroupBox, "doubleSpinBoxMmPS");
    // The range limits the box only. A jog with Control held is five times the value, so it can be
    // up to 50 mm.
    mpStep->setRange(0.0, 10.0);
    mpStep->setSingleStep(0.001);
    mpStep->setValue(0.01);
    // Focus comes by Tab or click but not by the mouse wheel, which a spin box would otherwise
    // accept.
    mpStep->setFocusPolicy(Qt::StrongFocus);
    mpLocateCenter = new QPushButton(tr("Locate to Center"), mpGroupBox);
    mpLocateCenter->setObjectName(QStringLiteral("pushButtonLocateCenter"));
    mpLocateCenter->setToolTip(tr("Have the system locate the center of the lens"));
    pGrid->addWidget(pStepLabel, 0, 1);
    pGrid->addWidget(mpStep, 0, 2);
    pGrid->addWidget(mpLocateCenter, 0, 3);

    auto *pXLabel = new QLabel(tr("X (mm):"), mpGroupBox);
    pXLabel->setObjectName(QStringLiteral("label_5"));
    mpXPos = positionBox(mpGroupBox, "doubleSpinBoxXPos");
    mpOptimize = new QCheckBox(mpGroupBox);
    mpOptimize->setObjectName(QStringLiteral("checkBoxOptimize"));
    mpOptimize->setToolTip(
        tr("Check this box to have system automatically optimze peak location after finding lens center"));
    mpOptimizeNow = new QPushButton(tr("Optimize"), mpGroupBox);
    mpOptimizeNow->setObjectName(QStringLiteral("pushButtonOptimizeNow"));
    mpOptimizeNow->setFlat(true);
    mpOptimizeNow->setToolTip(tr("Have the system try to optimize the XY position based on peak information"));
    auto *pOptimize = new QHBoxLayout;
    pOptimize->addWidget(mpOptimize);
    pOptimize->addWidget(mpOptimizeNow);
    pGrid->addWidget(pXLabel, 1, 1);
    pGrid->addWidget(mpXPos, 1, 2);
    pGrid->addLayout(pOptimize, 1, 3);

    auto *pYLabel = new QLabel(tr("Y (mm):"), mpGroupBox);
    pYLabel->setObjectName(QStringLiteral("label_6"));
    mpYPos = positionBox(mpGroupBox, "doubleSpinBoxYPos");
    mpAlignOn = new QToolButton(mpGroupBox);
    mpAlignOn->setObjectName(QStringLiteral("toolButtonAlignOn"));
    mpAlignOn->setText(tr("Align Beam"));
    // A checkable button flips by itself on a click, before the device has answered. onZARData()
    // later sets it to the reported state.
    mpAlignOn->setCheckable(true);
    mpAlignOn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QIcon cAlignIcon;
    // The two files belong to the unchecked and the checked state, so this icon changes without
    // further code. The icon of mpLaserOn is set by updateLaserStatus() instead.
    cAlignIcon.addFile(QStringLiteral(":/Resources/Grey_Light_Icon.svg"), QSize(), QIcon::Normal, QIcon::Off);
    cAlignIcon.addFile(QStringLiteral(":/Resources/Blue_Light_Icon.svg"), QSize(), QIcon::Normal, QIcon::On);
    mpAlignOn->setIcon(cAlignIcon);
    pGrid->addWidget(pYLabel, 2, 1);
    pGrid->addWidget(mpYPos, 2, 2);
    pGrid->addWidget(mpAlignOn, 2, 3);

    mpXYDebug = new QPushButton(tr("XY Debug"), mpGroupBox);
    mpXYDebug->setObjectName(QStringLiteral("pushButtonXYDebug"));
    mpLaserOn = new QToolButton(mpGroupBox);
    mpLaserOn->setObjectName(QStringLiteral("toolButtonLaserOn"));
    mpLaserOn->setText(tr("Enable ZAR"));
    mpLaserOn->setCheckable(true);
    mpLaserOn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    mpLaserOn->setIcon(mcGreyIcon);
    pGrid->addWidget(mpXYDebug, 3, 1);
    pGrid->addWidget(mpLaserOn, 3, 3);

    // Each call links one pair, so the calls must follow the chain: typed positions, step, arrows
    // clockwise from the top, home, then the switches and the remaining buttons. A new control has
    // to be linked in between its two neighbours.
    setTabOrder(mpXPos, mpYPos);
    setTabOrder(mpYPos, mpStep);
    setTabOrder(mpStep, mpUp);
    setTabOrder(mpUp, mpRight);
    setTabOrder(mpRight, mpDown);
    setTabOrder(mpDown, mpLeft);
    setTabOrder(mpLeft, mpHome);
    setTabOrder(mpHome, mpAlignOn);
    setTabOrder(mpAlignOn, mpLaserOn);
    setTabOrder(mpLaserOn, mpLocateCenter);
    setTabOrder(mpLocateCenter, mpOptimize);
    setTabOrder(mpOptimize, mpOptimizeNow);
    setTabOrder(mpOptimizeNow, mpXYDebug);

    // The buttons are connected by clicked and not by toggled. The setChecked() calls that mirror
    // the device emit only toggled, so a status report does not come back as a command.
    connect(mpAlignOn, &QToolButton::clicked, this, &tcAlignControls::EnableAlignmentBeam);
    connect(mpLaserOn, &QToolButton::clicked, this, &tcAlignControls::EnableSLED);
    connect(mpHome, &QToolButton::clicked, this, &tcAlignControls::goHome);
    connect(mpUp, &QToolButton::clicked, this, &tcAlignControls::jogXYUp);
    connect(mpDown, &QToolButton::clicked, this, &tcAlignControls::jogXYDown);
    connect(mpLeft, &QToolButton::clicked, this, &tcAlignControls::jogXYLeft);
    connect(mpRight, &QToolButton::clicked, this, &tcAlignControls::jogXYRight);
    // editingFinished comes on Enter or when the focus leaves, not on each key. Typing 12.5
    // therefore does not send the stage to 1 and 12 first.
    connect(mpXPos, &QDoubleSpinBox::editingFinished, this, &tcAlignControls::onXPosChanged);
    connect(mpYPos, &QDoubleSpinBox::editingFinished, this, &tcAlignControls::onYPosChanged);
    connect(mpOptimizeNow, &QPushButton::clicked, this, &tcAlignControls::optimizeNow);
    connect(mpLocateCenter, &QPushButton::clicked, this, &tcAlignControls::on_pushButtonLocateCenter_clicked);
    connect(mpXYDebug, &QPushButton::clicked, this, &tcAlignControls::on_pushButtonXYDebug_clicked);
    // The button shows whether scans run, whoever started them.
    tcZARInterface *pZar = tcZARInterface::instance();
    // Naming the button as the context ends the connection when the button is destroyed, so the
    // lambda cannot run on a deleted one.
    connect(pZar, &tcZARInterface::zarStarted, mpLaserOn, [this]() { mpLaserOn->setChecked(true); });
    connect(pZar, &tcZARInterface::zarStopped, mpLaserOn, [this]() { mpLaserOn->setChecked(false); });

    // Hidden controls keep their state: the AutoOptimize setting is still loaded into and saved
    // from the check box.
    mpLocateCenter->hide();
    mpOptimize->hide();
    mpOptimizeNow->hide();
    mpXYDebug->setVisible(tcPlatformData::instance()->isExpertMode());
}

tcAlignControls::~tcAlignControls() = default;

void tcAlignControls::setXYCtrlInterface(tcXYCtrlInterface *apXYCtrl)
{
    // Null is accepted and stops the stage moves; the boxes then keep their last ranges.
    mpXYCtrl = apXYCtrl;
    if (!apXYCtrl)
        return;
    // The ranges do more than limit typing. setValue() clamps to them, so with the default minimum
    // of 0 a reported position of -3 would be shown as 0.
    mpXPos->setRange(apXYCtrl->xMin(), apXYCtrl->xLimit());
    mpYPos->setRange(apXYCtrl->yMin(), apXYCtrl->yLimit());
    DBGLINE(1) << "tcAlignControls::setXYCtrlInterface" << "X" << apXYCtrl->xMin() << apXYCtrl->xLimit();
    DBGLINE(1) << "tcAlignControls::setXYCtrlInterface" << "Y" << apXYCtrl->yMin() << apXYCtrl->yLimit();
}

void tcAlignControls::loadSettings(const tpSettings &arSettings)
{
    // The box clamps what it is given to its range, so a stored step of 25 becomes 10. The keys
    // must match those in saveSettings().
    mpStep->setValue(arSettings->value(QStringLiteral("jogStep")).toDouble());
    mpOptimize->setChecked(arSettings->value(QStringLiteral("AutoOptimize")).toBool());
}

void tcAlignControls::saveSettings(const tpSettings &arSettings) const
{
    // This is the plain step from the box, without the factor for the Control key.
    arSettings->setValue(QStringLiteral("jogStep"), mpStep->value());
    arSettings->setValue(QStringLiteral("AutoOptimize"), mpOptimize->isChecked());
}

void tcAlignControls::setExpertMode(bool abOn)
{
    mpXYDebug->setVisible(abOn);
}

void tcAlignControls::setPanelEnabled(bool abOn)
{
    // Disabling the group box disables the controls inside it. That stops the arrow keys too,
    // because a disabled button ignores animateClick().
    mpGroupBox->setEnabled(abOn);
}

void tcAlignControls::onZARData(const tpDataZar &apData)
{
    // Without data the button keeps its state. Otherwise the status bit decides, even against a
    // click made just before.
    if (apData)
        mpAlignOn->setChecked((apData->status & tsDataZar::cnStatusTracerOn) != 0);
}

void tcAlignControls::updateLaserStatus(QLabel *apLabel)
{
    tcZARInterface *pZar = tcZARInterface::instance();
    const bool bChannel = pZar->isChannelEnabled();
    const bool bLaser = pZar->isLaserOn();
    // Grey means the laser is off, whatever the channel says. With the laser on, yellow is a
    // disabled channel and red an enabled one.
    mpLaserOn->setIcon(!bLaser ? mcGreyIcon : (bChannel ? mcRedIcon : mcYellowIcon));
    if (!apLabel)
        return;
    // The label has only two pictures: the plain one needs both channel and laser on, and the
    // other three combinations show the yellow one.
    apLabel->setPixmap(QPixmap(bChannel && bLaser ? QStringLiteral(":/Resources/zar.svg")
                                                  : QStringLiteral(":/Resources/zar_yellow.svg")));
    if (!pZar->isEnabled()) {
        apLabel->setToolTip(QString());
        return;
    }
    // Channels are counted from 0 inside and from 1 for the user, so channelView() 0 reads
    // "Channel 1".
    apLabel->setToolTip(tr("Gauge Laser %1 - Channel %2 %3")
                            .arg(bLaser ? QStringLiteral("ON") : QStringLiteral("OFF"))
                            .arg(pZar->channelView() + 1)
                            .arg(bChannel ? QStringLiteral("Enabled") : QStringLiteral("Disabled")));
}

// Takes a position report into the panel and answers the same position. setValue() does not emit
// editingFinished, so showing a report does not start a new move.
QPointF tcAlignControls::onXYPosition(QPointF anPos)
{
    // Typing is not overwritten by position reports.
    if (!mpXPos->hasFocus())
        mpXPos->setValue(anPos.x());
    if (!mpYPos->hasFocus())
        mpYPos->setValue(anPos.y());
    if (mpXYCtrl) {
        // An arrow is off at its limit and beyond it, while the opposite one stays on: at y equal
        // to yLimit(), Up is disabled and Down still leads back.
        mpUp->setEnabled(anPos.y() < mpXYCtrl->yLimit());
        mpDown->setEnabled(anPos.y() > mpXYCtrl->yMin());
        mpLeft->setEnabled(anPos.x() > mpXYCtrl->xMin());
        mpRight->setEnabled(anPos.x() < mpXYCtrl->xLimit());
    }
    return anPos;
}

double tcAlignControls::step() const
{
    // The factor is 1, or 5 after a key press with Control, so a step of 0.01 mm becomes 0.05 mm.
    return mpStep->value() * mnStepMultiplier;
}

// Common end of the four arrow slots, which work out abAllowed from the present position.
// userXYAction is emitted only when a move was really requested.
void tcAlignControls::jog(int aeDirection, bool abAllowed)
{
    if (!mpXYCtrl || !abAllowed)
        return;
    mpXYCtrl->move(static_cast<tcXYCtrlInterface::teDirection>(aeDirection), step());
    emit userXYAction();
}

void tcAlignControls::jogXYUp()
{
    // The controller is tested here as well as in jog(), because this argument is evaluated before
    // jog() runs and would otherwise call position() on null. The limit is checked again since the
    // button's enabled state is only as fresh as the last position report.
    jog(tcXYCtrlInterface::eYPlus, mpXYCtrl && mpXYCtrl->position().y() < mpXYCtrl->yLimit());
}

void tcAlignControls::jogXYDown()
{
    jog(tcXYCtrlInterface::eYMinus, mpXYCtrl && mpXYCtrl->position().y() > mpXYCtrl->yMin());
}

void tcAlignControls::jogXYLeft()
{
    jog(tcXYCtrlInterface::eXMinus, mpXYCtrl && mpXYCtrl->position().x() > mpXYCtrl->xMin());
}

void tcAlignControls::jogXYRight()
{
    jog(tcXYCtrlInterface::eXPlus, mpXYCtrl && mpXYCtrl->position().x() < mpXYCtrl->xLimit());
}

void tcAlignControls::goHome()
{
    if (!mpXYCtrl)
        return;
    // No is passed as the default answer; anything but an explicit Yes leaves the stage where it
    // is.
    if (tnSystem::yesNoDialog(tr("Move to Home Position?"), QMessageBox::No) != QMessageBox::Yes)
        return;
    mpXYCtrl->moveTo(tcPlatformData::instance()->homePosition());
}

void tcAlignControls::onXPosChanged()
{
    // sender() is null when the slot is called directly, and nothing moves then. It has to be
    // reached through the signal of a spin box.
    auto *pBox = qobject_cast<QDoubleSpinBox *>(sender());
    if (!pBox || !mpXYCtrl)
        return;
    DBGLINE(1) << "Moving X to " << pBox->value() << "Min:" << pBox->minimum() << "Max:" << pBox->maximum();
    // The value needs no check of its own, as the box holds it within the limits taken over in
    // setXYCtrlInterface().
    mpXYCtrl->moveXToPos(pBox->value());
    emit userXYAction();
}

void tcAlignControls::onYPosChanged()
{
    // Works like onXPosChanged(), but asks for a move of the Y axis alone.
    auto *pBox = qobject_cast<QDoubleSpinBox *>(sender());
    if (!pBox || !mpXYCtrl)
        return;
    DBGLINE(1) << "Moving Y to " << pBox->value() << "Min:" << pBox->minimum() << "Max:" << pBox->maximum();
    mpXYCtrl->moveYToPos(pBox->value());
    emit userXYAction();
}

void tcAlignControls::on_pushButtonXYDebug_clicked()
{
    if (!mpXYCtrl)
        return;
    // No pointer to the console is kept, so it has to delete itself on closing. Each click opens
    // another one.
    auto *pConsole = new tcXYDebug(mpXYCtrl, tcPlatformData::instance()->isExpertMode());
    pConsole->setAttribute(Qt::WA_DeleteOnClose);
    pConsole->show();
    pConsole->raise();
}

void tcAlignControls::on_pushButtonLocateCenter_clicked(bool)
{
    // The panel does not search for the centre itself; it only passes the request on to whoever is
    // connected.
    emit requestLocateCenter();
}

void tcAlignControls::keyPressEvent(QKeyEvent *apEvent)
{
    // A key held down jogs once. The ignored repeats are offered to the parent widget.
    if (apEvent->isAutoRepeat()) {
        apEvent->ignore();
        return;
    }
    // Stored in a member because animateClick() delivers the click from a timer, after this
    // function has returned; step() reads the factor then. A press without Control sets it back to
    // 1.
    mnStepMultiplier = (apEvent->modifiers() & Qt::ControlModifier) ? 5 : 1;
    QToolButton *pButton = nullptr;
    switch (apEvent->key()) {
    case Qt::Key_Left:
        pButton = mpLeft;
        break;
    case Qt::Key_Up:
        pButton = mpUp;
        break;
    case Qt::Key_Right:
        pButton = mpRight;
        break;
    case Qt::Key_Down:
        pButton = mpDown;
        break;
    default:
        // The base class ignores keys it has no use for, so they go on to the parent. Returning
        // here also ensures that pButton is set below the switch.
        QWidget::keyPressEvent(apEvent);
        return;
    }
    DBGLINE(1) << "event->key()=" << apEvent->key() << apEvent->text() << "p_btn=" << pButton->objectName();
    // Through the button, so a disabled arrow (a reached limit) jogs nothing.
    pButton->animateClick(1);
}

bool tcAlignControls::eventFilter(QObject *apWatched, QEvent *apEvent)
{
    // Key presses of a watched object are handled as if typed on the panel. Returning true keeps
    // them from that object, including keys the panel does not use; other events pass through.
    if (apEvent->type() == QEvent::KeyPress) {
        keyPressEvent(static_cast<QKeyEvent *>(apEvent));
        return true;
    }
    return QWidget::eventFilter(apWatched, apEvent);
}
