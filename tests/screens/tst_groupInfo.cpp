// The group form: lens types offered, OK only when complete, the expiry date, duplicates in the report, and
// the pop-up copy.
#include "screens/tcQelGroupInfo.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "reports/tcReportGroup.h"
#include "reports/tcWorkRequest.h"
#include "tnBoxAnswerer.h"
#include "tnTestFiles.h"

// Checks the form in which a lens group is named and given its type, saline lot and expiry date.
// The lens types come from the shared platform data, which init reloads with the same two types
// before each test, so a test may load another list without affecting the next. Message boxes are
// caught by an answerer that stores their text in mcBoxes and closes them, which lets complaints
// be compared as strings. The tests find the form's widgets by object name and call its slots
// directly where setting a widget's value alone may not trigger them.
class tst_groupInfo : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void noLensTypes();
    void reloadKeepsTheChoice();
    void okNeedsNameAndType();
    void duplicateNames_data();
    void duplicateNames();
    void expiry_data();
    void expiry();
    void copyTakesTheExpiryOnlyWithALot();

private:
    void loadTypes(const QByteArray &arText);
    QStringList mcBoxes;
};

void tst_groupInfo::initTestCase()
{
    tcSettings::setApplicationSettingsPath(tnTestFiles::tmpDir() + "/qel.ini");
    // The platform data's own complaint about unconfigured groups comes and goes before the tests.
    QVERIFY(tnTest::takePlatformDataNotice());
}

void tst_groupInfo::init()
{
    // The list is a member shared by all tests and would otherwise still hold the texts of the
    // previous one.
    mcBoxes.clear();
    // The answerer captures this object, so cleanup has to take it out again after each test.
    tnTest::setMessageBoxAnswerer([this](QMessageBox &arBox) {
        mcBoxes << arBox.text();
        arBox.close();
    });
    // The doubled backslash puts coeff\size=4 into the file, the spelling Qt's INI format uses for
    // a key nested in a group.
    loadTypes("[SiHy]\ncoeff\\size=4\n[Hydrogel]\ncoeff\\size=4\n");
}

void tst_groupInfo::cleanup()
{
    tnTest::setMessageBoxAnswerer(nullptr);
}

void tst_groupInfo::loadTypes(const QByteArray &arText)
{
    // Each call overwrites the same file and reloads the shared instance, so forms that are
    // already open see the new list as well.
    const QString cPath = tnTestFiles::writeFile(tnTestFiles::tmpDir() + "/lenstypes.ini", arText);
    tcPlatformData::instance()->loadLensTypes(cPath);
}

void tst_groupInfo::noLensTypes()
{
    // The list is loaded before the form is built, so this tests what the constructor makes of it,
    // not a later reload.
    loadTypes("");
    tcQelGroupInfo cForm(nullptr);
    auto *pCombo = cForm.findChild<QComboBox *>("comboBoxLensType");
    QCOMPARE(pCombo->count(), 1);
    QCOMPARE(pCombo->itemText(0), QStringLiteral("Configuration Needed"));
    QVERIFY(!pCombo->isEnabled());
    cForm.findChild<QLineEdit *>("lineEditName")->setText("G1");
    QVERIFY(!cForm.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->isEnabled());
    QString cMessage;
    QVERIFY(!cForm.validate(cMessage));
    // The name was filled in above, so only the lens type is reported.
    QCOMPARE(cMessage, QStringLiteral("<br>Lens type missing"));
}

void tst_groupInfo::reloadKeepsTheChoice()
{
    tcQelGroupInfo cForm(nullptr);
    auto *pCombo = cForm.findChild<QComboBox *>("comboBoxLensType");
    // The prompt occupies index 0, so real lens types start at index 1.
    QCOMPARE(pCombo->itemText(0), QStringLiteral("<Select Lens Type>"));
    pCombo->setCurrentText("Hydrogel");
    QSignalSpy cTypes(&cForm, &tcLotGroupInfo::sig_lensType_changed);
    // Hydrogel is in the new list too, so the choice is carried over by name, whatever index it
    // has now.
    loadTypes("[Hydrogel]\ncoeff\\size=4\n[Other]\ncoeff\\size=4\n");
    QCOMPARE(pCombo->currentText(), QStringLiteral("Hydrogel"));
    // However the combo is refilled, listeners hear of exactly one change, which carries the type
    // from the new list.
    QCOMPARE(cTypes.count(), 1);
    QCOMPARE(cTypes.at(0).at(0).value<tpLensType>()->name(), QStringLiteral("Hydrogel"));
    QCOMPARE(cForm.lensTypeName(), QStringLiteral("Hydrogel"));
    // The chosen type is gone now: the combo falls back to the prompt, lensType becomes null and
    // its name empty.
    loadTypes("[Other]\ncoeff\\size=4\n");
    QCOMPARE(pCombo->currentIndex(), 0);
    QVERIFY(!cForm.lensType());
    QCOMPARE(cForm.lensTypeName(), QString());
}

void tst_groupInfo::okNeedsNameAndType()
{
    tcQelGroupInfo cForm(nullptr);
    QPushButton *pOk = cForm.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok);
    auto *pCombo = cForm.findChild<QComboBox *>("comboBoxLensType");
    auto *pName = cForm.findChild<QLineEdit *>("lineEditName");
    QVERIFY(!pOk->isEnabled());
    pName->setText("G1");
    QVERIFY(!pOk->isEnabled());
    pCombo->setCurrentIndex(1);
    // Calling the slot makes the form judge index 1 without relying on setCurrentIndex to trigger
    // it.
    cForm.slot_lensTypeCombo_changed(1);
    QVERIFY(pOk->isEnabled());
    pName->clear();
    QVERIFY(!pOk->isEnabled());
    // The embedded panel shows no OK but the New Group button, and its fields are read-only.
    cForm.setEmbedded(true);
    QVERIFY(!cForm.findChild<QDialogButtonBox *>("buttonBox")->isVisibleTo(&cForm));
    QVERIFY(cForm.findChild<QPushButton *>("pushButtonNewGroup")->isVisibleTo(&cForm));
    QVERIFY(!pName->isEnabled());
}

void tst_groupInfo::duplicateNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("same") << "Lot 7" << false;
    // Group names are compared with case, so LOT 7 may stand next to Lot 7.
    QTest::newRow("other case") << "LOT 7" << true;
    QTest::newRow("other") << "Lot 8" << true;
}

void tst_groupInfo::duplicateNames()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    tcWorkRequest cReport(tnTestFiles::tmpDir(), QStringLiteral("WR"));
    // The existing group needs neither date nor lens type, because only its name matters for the
    // comparison.
    cReport.addGroup(std::make_unique<tcReportGroup>("Lot 7", "", "", QDate(), tpLensType()));
    tcQelGroupInfo cForm(&cReport);
    QSignalSpy cNew(&cForm, &tcQelGroupInfo::newGroup);
    cForm.findChild<QLineEdit *>("lineEditName")->setText(name);
    // Index 2 is the second real type. With a type chosen, a refusal can only come from the name.
    cForm.findChild<QComboBox *>("comboBoxLensType")->setCurrentIndex(2);
    cForm.slot_accepted();
    QCOMPARE(cNew.count(), accepted ? 1 : 0);
    QCOMPARE(mcBoxes, accepted ? QStringList()
                               : QStringList{"Group \"Lot 7\" already exists in the Report.<br>Please enter a different "
                                             "name for the group."});
}

void tst_groupInfo::expiry_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QDate>("date");
    QTest::newRow("format") << "05-Jan-2021" << true << QDate(2021, 1, 5);
    // A date in Qt's text form passes the check and stays in the field, but expiryDate, which goes
    // by dd-MMM-yyyy, returns a null date for it.
    QTest::newRow("textual only") << "Tue Jan 5 2021" << true << QDate();
    QTest::newRow("nonsense") << "soon" << false << QDate();
}

void tst_groupInfo::expiry()
{
    QFETCH(QString, typed);
    QFETCH(bool, kept);
    QFETCH(QDate, date);
    tcQelGroupInfo cForm(nullptr);
    auto *pExpiry = cForm.findChild<QLineEdit *>("lineEditExpiry");
    QCOMPARE(pExpiry->placeholderText(), QStringLiteral("<dd-MMM-yyyy>"));
    pExpiry->setText(typed);
    // setText does not count as finished editing, so the check is called by hand.
    cForm.checkExpiryDate();
    QCOMPARE(pExpiry->text(), kept ? typed : QString());
    QCOMPARE(mcBoxes.size(), kept ? 0 : 1);
    // Only the start is compared; the example date that ends the message is left open.
    if (!kept)
        QVERIFY(mcBoxes.first().startsWith("Saline expiry date \"soon\" is not valid (parsable)\nPlease enter it as: "
                                           "dd-MMM-yyyy [ i.e. "));
    QCOMPARE(cForm.expiryDate(), date);
}

void tst_groupInfo::copyTakesTheExpiryOnlyWithALot()
{
    tcQelGroupInfo cWithLot(nullptr);
    cWithLot.setGroupDefaults("G", "L-17", QDate(2027, 2, 3));
    tcQelGroupInfo cCopy(cWithLot);
    QCOMPARE(cCopy.groupName(), QStringLiteral("G"));
    QCOMPARE(cCopy.salineLot(), QStringLiteral("L-17"));
    QCOMPARE(cCopy.expiryDate(), QDate(2027, 2, 3));

    tcQelGroupInfo cNoLot(nullptr);
    cNoLot.setGroupDefaults("G", "", QDate(2027, 2, 3));
    // Without a lot the copy does not take over 3 February 2027 but starts with today's date.
    QCOMPARE(tcQelGroupInfo(cNoLot).expiryDate(), QDate::currentDate());
}

QTEST_MAIN(tst_groupInfo)
#include "tst_groupInfo.moc"
