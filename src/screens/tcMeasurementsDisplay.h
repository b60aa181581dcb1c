#pragma once

#include <QMap>
#include <QPalette>
#include <QString>
#include <QWidget>

#include "core/tcDebugSource.h"

class QLabel;
class QPushButton;

// One start/cancel button for a measurement and a temperature read-out. Any part of the application may hold
// the button disabled: each voter casts a vote for itself and the button is enabled only while every recorded
// vote is in favour. While a measurement runs the same button cancels it, after a confirmation.
// GUI thread only.
class tcMeasurementsDisplay : public QWidget, public tcDebugSource
{
    Q_OBJECT
public:
    explicit tcMeasurementsDisplay(QWidget *apParent = nullptr);
    ~tcMeasurementsDisplay() override;

    // Records the voter's vote (replacing its earlier one) and recomputes the button's state.
    void enableStartButton(QObject *apVoter, bool abEnable);
    // Enables or disables the button directly; the votes stay as they are until the next vote.
    void setStartEnabled(bool abEnable);
    // 0: as measureComplete, 1: as measureStart; anything else does nothing.
    void setButtonMode(int anMode);

    void setTemperatureLabel(const QString &arText);
    void setTemperatureValue(const QString &arText, const QPalette &arPalette);
    void enableTemperature(bool abEnable);
    void clearTemperature();

    QPushButton *startButton() const { return mpStartButton; }
    QString startText() const;
    QString cancelText() const;

signals:
    void sig_start();
    void sig_stop();

public slots:
    void measureStart();
    void measureComplete();
    void slot_startButtonClicked();

private:
    struct tsVote
    {
        bool mbEnable = false;
        // Taken when the vote is cast: a voter may be gone by the time its vote is reported.
        QByteArray mcClassName;
    };

    QLabel *mpTempCaption = nullptr; // child
    QLabel *mpTempValue = nullptr;   // child
    QPushButton *mpStartButton = nullptr; // child
    // One entry per voter for the panel's lifetime, ordered by the voter's address; the key is never
    // dereferenced.
    QMap<const QObject *, tsVote> mcVotes;
};
