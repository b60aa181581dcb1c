/*
 * Lays out a temperature caption, its value and one button whose meaning lives in a dynamic
 * property on the button itself, not in its text. A click in mode 0 emits sig_start and leaves the
 * mode alone; whoever starts the measurement then calls measureStart to turn the button into a
 * cancel button. A click in mode 1 asks first, emits sig_stop and returns to mode 0. Whether the
 * button is enabled is kept apart from the mode, so changing one leaves the other as it was.
 */
#include "screens/tcMeasurementsDisplay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "core/tnMessageBoxes.h"

namespace
{
const char *const kModeProperty = "btn_mode";
} // namespace

tcMeasurementsDisplay::tcMeasurementsDisplay(QWidget *apParent)
    : QWidget(apParent), tcDebugSource("tcMeasurementsDisplay")
{
    setObjectName(QStringLiteral("tcMeasurementsDisplay"));
    mpTempCaption = new QLabel(this);
    mpTempCaption->setObjectName(QStringLiteral("mpTempLabel"));
    mpTempValue = new QLabel(this);
    mpTempValue->setObjectName(QStringLiteral("mpTempValue"));
    // Without this the label would not paint the background colour of the palette given to
    // setTemperatureValue.
    mpTempValue->setAutoFillBackground(true);
    mpStartButton = new QPushButton(startText(), this);
    mpStartButton->setObjectName(QStringLiteral("mpStartButton"));
    mpStartButton->setProperty(kModeProperty, 0);
    auto *pLayout = new QHBoxLayout(this);
    pLayout->addWidget(mpTempCaption);
    pLayout->addWidget(mpTempValue, 1);
    pLayout->addWidget(mpStartButton);
    connect(mpStartButton, &QPushButton::clicked, this, &tcMeasurementsDisplay::slot_startButtonClicked);
}

tcMeasurementsDisplay::~tcMeasurementsDisplay() = default;

QString tcMeasurementsDisplay::startText() const
{
    return tr("Start Measurement");
}

QString tcMeasurementsDisplay::cancelText() const
{
    return tr("Cancel Measurement");
}

void tcMeasurementsDisplay::enableStartButton(QObject *apVoter, bool abEnable)
{
    tsVote sVote;
    sVote.mbEnable = abEnable;
    sVote.mcClassName = apVoter ? QByteArray(apVoter->metaObject()->className()) : QByteArrayLiteral("(none)");
    DBGLINE(1) << "tcMeasurementsDisplay::enableStartButton" << sVote.mcClassName.constData() << abEnable;
    mcVotes.insert(apVoter, sVote);
    // The new vote is already in the map, so the loop decides. With A against and B in favour the
    // button stays disabled; once A votes in favour it is enabled. The loop runs to the end so
    // that the log names each voter that blocks. Null voters share one entry.
    bool bEnable = abEnable;
    for (auto it = mcVotes.cbegin(); it != mcVotes.cend(); ++it) {
        if (!it->mbEnable) {
            bEnable = false;
            DBGLINE(1) << it->mcClassName.constData() << "preventing enable";
        }
    }
    mpStartButton->setEnabled(bEnable);
}

void tcMeasurementsDisplay::setStartEnabled(bool abEnable)
{
    mpStartButton->setEnabled(abEnable);
}

void tcMeasurementsDisplay::setButtonMode(int anMode)
{
    if (anMode == 0)
        measureComplete();
    else if (anMode == 1)
        measureStart();
}

void tcMeasurementsDisplay::measureStart()
{
    mpStartButton->setProperty(kModeProperty, 1);
    mpStartButton->setText(cancelText());
}

void tcMeasurementsDisplay::measureComplete()
{
    mpStartButton->setProperty(kModeProperty, 0);
    mpStartButton->setText(startText());
}

void tcMeasurementsDisplay::slot_startButtonClicked()
{
    if (mpStartButton->property(kModeProperty).toInt() == 0) {
        // The mode changes when the measurement really starts (measureStart).
        emit sig_start();
        return;
    }
    if (tnSystem::yesNoDialog(tr("Are you sure you want to cancel the current measurement?"), QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    // Slots connected directly still find the button in cancel mode while sig_stop is handled.
    emit sig_stop();
    measureComplete();
}

void tcMeasurementsDisplay::setTemperatureLabel(const QString &arText)
{
    mpTempCaption->setText(arText);
}

void tcMeasurementsDisplay::setTemperatureValue(const QString &arText, const QPalette &arPalette)
{
    mpTempValue->setPalette(arPalette);
    mpTempValue->setText(arText);
}

void tcMeasurementsDisplay::enableTemperature(bool abEnable)
{
    mpTempCaption->setEnabled(abEnable);
    mpTempValue->setEnabled(abEnable);
}

void tcMeasurementsDisplay::clearTemperature()
{
    mpTempCaption->clear();
    mpTempValue->clear();
}
