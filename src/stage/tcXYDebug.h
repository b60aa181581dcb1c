#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <memory>

namespace Ui
{
class tcXYDebug;
}
class tcXYCtrlInterface;

// Service console of the XY stage: raw controller commands with a history, the periodic status
// switch, axis lamps and positions, the controller set-up and a burn-in test between the corners of
// the travel limits. Works only through the stage device's operations and signals. Sending commands
// and the test need expert mode. GUI thread only.
class tcXYDebug : public QWidget
{
    Q_OBJECT
public:
    enum class teTestState { eeInactive = 0, eeInitializing = 1, eeHoming = 2, eeMovingForward = 3, eeMovingBackward = 4 };
    Q_ENUM(teTestState)

    // apXYCtrl is not owned. Without abExpert the console only watches: the command line, the periodic
    // switch and the test stay disabled and refuse.
    tcXYDebug(tcXYCtrlInterface *apXYCtrl, bool abExpert, QWidget *apParent = nullptr);
    ~tcXYDebug() override;

    void info(const QString &arText);
    teTestState testState() const { return meTestState; }

public slots:
    void on_lineEditCmd_returnPressed();
    void on_comboBoxHistory_activated(QString text);
    void onIfResult(QString arCmd, QString arResult);
    void on_pushButtonPeriodic_clicked(bool abCheck);
    void slot_checkBoxStayOnTop(bool abOn);
    void updateInfo(bool abConnected);
    void runTest(bool abOn);

protected:
    void timerEvent(QTimerEvent *apEvent) override;

private:
    void restartTimer(int anMs);
    void moveTo(const QPointF &arPoint);
    QString pointText(const QPointF &arPoint) const;

    std::unique_ptr<Ui::tcXYDebug> mpUi;
    tcXYCtrlInterface *mpXYCtrl;
    const bool mbExpert;
    teTestState meTestState = teTestState::eeInactive;
    int mnNumIter = 200;
    int mnCount = 0;
    QPixmap mcGrey;
    QPixmap mcGreen;
    QPixmap mcRed;
    int mnTimerId = 0;
};
