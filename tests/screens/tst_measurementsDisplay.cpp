// The start/cancel panel: votes, direct enabling, and cancelling after a confirmation.
#include "screens/tcMeasurementsDisplay.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include "tnBoxAnswerer.h"

// Checks the panel whose single button starts a measurement when idle and offers to cancel it
// while one runs. Whether the button is enabled is decided by votes: each caller passes itself
// with a yes or no, its latest vote replaces its earlier one, and a single remembered no keeps the
// button disabled. The mode is read from the button's btn_mode property, 0 when idle and 1 when
// running. A click only emits a request; going from 0 to 1 takes a call to measureStart, while a
// confirmed cancel returns to 0 by itself.
class tst_measurementsDisplay : public QObject
{
    Q_OBJECT
private slots:
    void votes_data();
    void votes();
    void directEnableIsOverriddenByTheNextVote();
    void voterGoneKeepsItsVote();
    void startAndCancel_data();
    void startAndCancel();
    void temperature();
};

// A step: voter index (0 = A, 1 = B), its vote, and the button's state after it.
struct tsStep
{
    int mnVoter;
    bool mbVote;
    bool mbEnabled;
};
// Test data columns can hold only types known to Qt's meta-type system, and the declaration needs
// the complete struct, so it follows directly here.
Q_DECLARE_METATYPE(QVector<tsStep>)

void tst_measurementsDisplay::votes_data()
{
    QTest::addColumn<QVector<tsStep>>("steps");
    // A's no disables the button, B's yes cannot lift it, A's yes leaves nobody against, and B's
    // no disables it again.
    QTest::newRow("one against, then both for, then the other against")
        << QVector<tsStep>{{0, false, false}, {1, true, false}, {0, true, true}, {1, false, false}};
    // Two times no from the same voter count as one, so a single yes from it is enough to enable
    // the button.
    QTest::newRow("a voter changing its mind replaces its vote")
        << QVector<tsStep>{{0, false, false}, {0, false, false}, {0, true, true}, {0, true, true}};
    QTest::newRow("the new vote counts even with nobody else")
        << QVector<tsStep>{{1, true, true}, {1, false, false}};
}

void tst_measurementsDisplay::votes()
{
    QFETCH(QVector<tsStep>, steps);
    tcMeasurementsDisplay cDisplay;
    // Plain QObjects are enough, since votes are told apart only by the object that casts them.
    QObject caVoters[2];
    for (const tsStep &rStep : steps) {
        cDisplay.enableStartButton(&caVoters[rStep.mnVoter], rStep.mbVote);
        QCOMPARE(cDisplay.startButton()->isEnabled(), rStep.mbEnabled);
    }
}

void tst_measurementsDisplay::directEnableIsOverriddenByTheNextVote()
{
    tcMeasurementsDisplay cDisplay;
    QObject cAgainst, cFor;
    cDisplay.enableStartButton(&cAgainst, false);
    // This sets the button but leaves the stored no of cAgainst in place, so the yes that follows
    // recomputes the state and disables the button again.
    cDisplay.setStartEnabled(true);
    QVERIFY(cDisplay.startButton()->isEnabled());
    cDisplay.enableStartButton(&cFor, true);
    QVERIFY(!cDisplay.startButton()->isEnabled());
}

// A voter destroyed after voting against still holds the button, and reporting it reads nothing of it.
void tst_measurementsDisplay::voterGoneKeepsItsVote()
{
    tcMeasurementsDisplay cDisplay;
    // At this level enableStartButton prints who votes and who blocks, which the expected messages
    // below rely on.
    cDisplay.setDebugLevel(2);
    {
        // A QTimer gives the vanished voter a class name that differs from the QObject voting
        // later, so the message shows which of them is meant.
        std::unique_ptr<QTimer> pGone(new QTimer);
        cDisplay.enableStartButton(pGone.get(), false);
    }
    QObject cFor;
    // Expected messages have to be announced before the call that prints them, and the test fails
    // if one does not come.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("enableStartButton.*QObject"));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("QTimer preventing enable"));
    cDisplay.enableStartButton(&cFor, true);
    QVERIFY(!cDisplay.startButton()->isEnabled());
}

void tst_measurementsDisplay::startAndCancel_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void tst_measurementsDisplay::startAndCancel()
{
    QFETCH(bool, confirm);
    tcMeasurementsDisplay cDisplay;
    QSignalSpy cStart(&cDisplay, &tcMeasurementsDisplay::sig_start);
    QSignalSpy cStop(&cDisplay, &tcMeasurementsDisplay::sig_stop);
    QPushButton *pButton = cDisplay.startButton();

    // Idle: the click asks to start; the mode changes only when the measurement does.
    pButton->click();
    QCOMPARE(cStart.count(), 1);
    QCOMPARE(pButton->property("btn_mode").toInt(), 0);
    cDisplay.measureStart();
    QCOMPARE(pButton->property("btn_mode").toInt(), 1);
    QCOMPARE(pButton->text(), cDisplay.cancelText());

    QStringList cAsked;
    tnTest::setMessageBoxAnswerer([&](QMessageBox &arBox) {
        cAsked << arBox.text();
        // No is the default, so pressing Enter by reflex keeps the measurement running.
        QCOMPARE(arBox.defaultButton(), arBox.button(QMessageBox::No));
        arBox.button(confirm ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    pButton->click();
    tnTest::setMessageBoxAnswerer(nullptr);
    QCOMPARE(cAsked, QStringList{"Are you sure you want to cancel the current measurement?"});
    // In running mode the click no longer asks for a start, whichever answer is given.
    QCOMPARE(cStart.count(), 1);
    // Yes sends one stop request and puts the button back to its start text; No sends nothing and
    // leaves it in cancel mode.
    QCOMPARE(cStop.count(), confirm ? 1 : 0);
    QCOMPARE(pButton->property("btn_mode").toInt(), confirm ? 0 : 1);
    QCOMPARE(pButton->text(), confirm ? cDisplay.startText() : cDisplay.cancelText());

    // Modes other than 0 and 1 change nothing.
    cDisplay.setButtonMode(7);
    QCOMPARE(pButton->property("btn_mode").toInt(), confirm ? 0 : 1);
}

void tst_measurementsDisplay::temperature()
{
    tcMeasurementsDisplay cDisplay;
    QLabel *pCaption = cDisplay.findChild<QLabel *>("mpTempLabel");
    QLabel *pValue = cDisplay.findChild<QLabel *>("mpTempValue");
    // findChild returns null for an unknown object name, so both pointers are checked before use.
    QVERIFY(pCaption && pValue);
    cDisplay.setTemperatureLabel("Lens holder");
    QPalette cRed;
    cRed.setColor(QPalette::Window, Qt::red);
    cDisplay.setTemperatureValue("35.10 C", cRed);
    QCOMPARE(pCaption->text(), QStringLiteral("Lens holder"));
    QCOMPARE(pValue->text(), QStringLiteral("35.10 C"));
    QCOMPARE(pValue->palette().color(QPalette::Window), QColor(Qt::red));
    cDisplay.enableTemperature(false);
    QVERIFY(!pCaption->isEnabled() && !pValue->isEnabled());
    cDisplay.clearTemperature();
    QVERIFY(pCaption->text().isEmpty() && pValue->text().isEmpty());
}

QTEST_MAIN(tst_measurementsDisplay)
#include "tst_measurementsDisplay.moc"
