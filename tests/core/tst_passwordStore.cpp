// Password storage and the change-password dialog: legacy values are upgraded to a salted hash,
// nothing readable is ever stored, and the dialog accepts only checked entries.
#include "core/tcNewPasswordDialog.h"
#include "core/tcPasswordStore.h"
#include "core/tcSettings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include "tnPageTest.h"

#include <sodium.h>

#include "tcFileSizeLimit.h"
#include "tnBoxAnswerer.h"

#include "tnTestFiles.h"

namespace
{
using tnTestFiles::tmpDir;
using tnTestFiles::readAll;
// The scrambled form of earlier installations: Base64 without padding, 4-bit halves exchanged.
QByteArray scrambled(const QString &arText)
{
    // Works on Latin-1 bytes, so test passwords passed here must stay within that character set.
    QByteArray cBytes = arText.toLatin1().toBase64(QByteArray::OmitTrailingEquals);
    for (char &c : cBytes) {
        // Unsigned, so that the right shift brings in zeros and not copies of a sign bit.
        const unsigned char u = static_cast<unsigned char>(c);
        // "oldSecret" starts with 'b' in Base64, which is 0x62 and becomes 0x26. Swapping twice
        // restores the byte, so the form can be read back without a key.
        c = static_cast<char>(((u & 0x0F) << 4) | (u >> 4));
    }
    return cBytes;
}

// Never returns null: a missing child ends the whole run through qFatal(), so callers use the
// result unchecked.
template <typename T> T *child(QWidget &arParent, const char *apName)
{
    T *pChild = arParent.findChild<T *>(QLatin1String(apName));
    if (!pChild)
        qFatal("missing child %s", apName);
    return pChild;
}

// Enters text as key events, as a user would, so the edit sends its editing signals. Taking the
// focus also makes the edit left behind finish editing, provided the window is active.
void typeInto(QLineEdit *apEdit, const QString &arText)
{
    apEdit->setFocus();
    // Whatever is typed next replaces the old content.
    apEdit->selectAll();
    // Typing an empty string sends no key at all, so the selected text has to be deleted
    // explicitly.
    if (arText.isEmpty())
        QTest::keyClick(apEdit, Qt::Key_Delete);
    else
        QTest::keyClicks(apEdit, arText);
}
} // namespace

// Each test function or data row works on a settings file of its own, so passwords stored by one
// cannot help or disturb another.
class tst_PasswordStore : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void legacyValueIsAcceptedThenOnlyTheHashRemains();
    void hashesAreSaltedAndNothingReadableIsStored();
    void freshInstallationAcceptsOnlyTheSuppliedInitialPassword();
    void damagedHashIsRefused();
    void newPasswordEqualToCurrentChangesNothing();
    void dialogStartsDisabledAndHidesEntries();
    void dialogChecks_data();
    void dialogChecks();
    void dialogDisablesOkWhenCheckedEntriesChange();
    void changePasswordFlow();

private:
    QString mcIni;
    // Lives as long as the test object and is raised by init(), also for each data row.
    int mnCase = 0;
};

void tst_PasswordStore::init()
{
    // Incremented before use, so the first file is qel_1.ini.
    mcIni = tmpDir() + QStringLiteral("/qel_%1.ini").arg(++mnCase);
    tcSettings::setApplicationSettingsPath(mcIni);
}

// Follows one legacy entry through a refused and an accepted check, then confirms the upgrade from
// the file itself and by a further check.
void tst_PasswordStore::legacyValueIsAcceptedThenOnlyTheHashRemains()
{
    // Stored as a QByteArray, which QSettings writes as @ByteArray(...). The check of the raw file
    // makes sure the legacy form is really there before the upgrade is tested.
    tcSettings::getSettings()->setValue(QStringLiteral("Password"), scrambled(QStringLiteral("oldSecret")));
    QVERIFY(readAll(mcIni).contains("Password=@ByteArray("));

    tpSettings cSettings = tcSettings::getSettings();
    QVERIFY(!tcPasswordStore::checkPassword(cSettings, QStringLiteral("wrong")));
    QVERIFY(cSettings->contains(QStringLiteral("Password"))); // a wrong entry changes nothing
    QVERIFY(!cSettings->contains(QStringLiteral("PasswordHash")));

    // A correct entry is the moment of the upgrade: the plain text needed for hashing is at hand
    // only now.
    QVERIFY(tcPasswordStore::checkPassword(cSettings, QStringLiteral("oldSecret")));
    // Gives up this settings pointer before the file is examined by a separate reader.
    cSettings.reset();
    QSettings cReader(mcIni, QSettings::IniFormat);
    QVERIFY(!cReader.contains(QStringLiteral("Password")));
    // The prefix of libsodium's password strings; it names the algorithm, and parameters and salt
    // follow it in the same string.
    QVERIFY(cReader.value(QStringLiteral("PasswordHash")).toString().startsWith(QLatin1String("$argon2id$")));
    QVERIFY(!readAll(mcIni).contains("@ByteArray"));
    // The hash now carries the same password.
    QVERIFY(tcPasswordStore::checkPassword(tcSettings::getSettings(), QStringLiteral("oldSecret")));
    // Differs from the right password in the case of its last letter alone.
    QVERIFY(!tcPasswordStore::checkPassword(tcSettings::getSettings(), QStringLiteral("oldSecreT")));
}

void tst_PasswordStore::hashesAreSaltedAndNothingReadableIsStored()
{
    // The é takes two bytes in UTF-8, so the 13 characters make 14 bytes. Hashing the Latin-1 form
    // instead would give 13 bytes and fail the verification below.
    const QString cPassword = QStringLiteral("Tr0ub4dor&3 é");
    QVERIFY(tcPasswordStore::storePassword(tcSettings::getSettings(), cPassword));
    const QString cFirst = tcSettings::getSettings()->value(QStringLiteral("PasswordHash")).toString();
    QVERIFY(tcPasswordStore::storePassword(tcSettings::getSettings(), cPassword));
    const QString cSecond = tcSettings::getSettings()->value(QStringLiteral("PasswordHash")).toString();
    // The same password gives two different strings because each hash draws a new random salt.
    QVERIFY(cFirst != cSecond);

    // Each verifies with an independent call of the library.
    QVERIFY(sodium_init() >= 0);
    const QByteArray cBytes = cPassword.toUtf8();
    // The salt and the cost limits are read from the string itself, so the call needs just the
    // string and the password bytes. 0 means a match.
    for (const QString &rHash : {cFirst, cSecond})
        QCOMPARE(crypto_pwhash_str_verify(rHash.toLatin1().constData(), cBytes.constData(), cBytes.size()), 0);

    const QByteArray cIni = readAll(mcIni);
    // Searches the raw file for the password as text, in Base64 with and without padding, and
    // scrambled. The plain ASCII beginning is searched as well, because QSettings may escape the é
    // and so hide the complete text.
    for (const QByteArray &rForm : {cBytes, cBytes.toBase64(), cBytes.toBase64(QByteArray::OmitTrailingEquals),
                                    scrambled(QStringLiteral("Tr0ub4dor&3")), QByteArray("Tr0ub4dor")})
        QVERIFY2(!cIni.contains(rForm), rForm.constData());
    QVERIFY(!tcPasswordStore::storePassword(tcSettings::getSettings(), QString())); // never an empty password
}

// Without a stored value all guesses fail, the empty one included. Then a site's initial hash
// opens the way until a password of its own is set.
void tst_PasswordStore::freshInstallationAcceptsOnlyTheSuppliedInitialPassword()
{
    // Nothing built in: with nothing stored no text is the password.
    for (const QString &rGuess : {QString(), QStringLiteral("admin"), QStringLiteral("password")})
        QVERIFY(!tcPasswordStore::checkPassword(tcSettings::getSettings(), rGuess));

    // sodium_init() returns 0 the first time, 1 if the library is already initialised and -1 on
    // failure, so both 0 and 1 are fine.
    QVERIFY(sodium_init() >= 0);
    // crypto_pwhash_STRBYTES includes the terminating zero, so the array can be read as a C
    // string.
    char aHash[crypto_pwhash_STRBYTES];
    // 12 is the length of "site-initial" without its terminating zero. The interactive limits are
    // libsodium's low-cost setting, which keeps the test quick.
    QCOMPARE(crypto_pwhash_str(aHash, "site-initial", 12, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                               crypto_pwhash_MEMLIMIT_INTERACTIVE),
             0);
    tcSettings::getSettings()->setValue(QStringLiteral("InitialPasswordHash"), QString::fromLatin1(aHash));
    QVERIFY(tcPasswordStore::checkPassword(tcSettings::getSettings(), QStringLiteral("site-initial")));
    QVERIFY(!tcPasswordStore::checkPassword(tcSettings::getSettings(), QStringLiteral("admin")));

    // Once a new password is stored it takes precedence, and the initial one stops working.
    QVERIFY(tcPasswordStore::applyNewPassword(tcSettings::getSettings(), QStringLiteral("mine")));
    QVERIFY(tcPasswordStore::checkPassword(tcSettings::getSettings(), QStringLiteral("mine")));
    QVERIFY(!tcPasswordStore::checkPassword(tcSettings::getSettings(), QStringLiteral("site-initial")));
}

void tst_PasswordStore::damagedHashIsRefused()
{
    // The right prefix with nothing valid behind it: refusal must come from the verification, not
    // from a look at the first characters.
    tcSettings::getSettings()->setValue(QStringLiteral("PasswordHash"), QStringLiteral("$argon2id$garbage"));
    QVERIFY(!tcPasswordStore::checkPassword(tcSettings::getSettings(), QStringLiteral("garbage")));
    // Far longer than crypto_pwhash_STRBYTES, so an oversized value must be refused as well.
    tcSettings::getSettings()->setValue(QStringLiteral("PasswordHash"), QString(4096, QLatin1Char('x')));
    QVERIFY(!tcPasswordStore::checkPassword(tcSettings::getSettings(), QStringLiteral("x")));
    // A hand-edited, unquoted hash (read back as a list) still verifies.
    QVERIFY(tcPasswordStore::storePassword(tcSettings::getSettings(), QStringLiteral("pw")));
    QByteArray cIni = readAll(mcIni);
    // QSettings quotes the hash because it contains commas; without quotes the commas would
    // separate list entries.
    const int nAt = cIni.indexOf("PasswordHash=\"");
    QVERIFY(nAt >= 0);
    // "PasswordHash=" has 13 characters, so nAt + 13 is the opening quote. Once that is gone, the
    // next quote found from nAt is the closing one.
    cIni.remove(nAt + 13, 1);
    cIni.remove(cIni.indexOf('"', nAt), 1);
    QFile cFile(mcIni);
    // The edited text is two bytes shorter than the file, so the old content has to be cut off
    // first.
    QVERIFY(cFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cFile.write(cIni);
    // Closing flushes the edited text before the store reads the file again.
    cFile.close();
    QVERIFY(tcPasswordStore::checkPassword(tcSettings::getSettings(), QStringLiteral("pw")));
}

// applyNewPassword() returns false when it stores nothing, both for the current password and for
// an empty one.
void tst_PasswordStore::newPasswordEqualToCurrentChangesNothing()
{
    QVERIFY(tcPasswordStore::storePassword(tcSettings::getSettings(), QStringLiteral("same")));
    const QByteArray cBefore = readAll(mcIni);
    QVERIFY(!tcPasswordStore::applyNewPassword(tcSettings::getSettings(), QStringLiteral("same")));
    QVERIFY(!tcPasswordStore::applyNewPassword(tcSettings::getSettings(), QString()));
    // Comparing bytes is a strict test: hashing the same password again would use another salt and
    // change the file.
    QCOMPARE(readAll(mcIni), cBefore);
    QVERIFY(tcPasswordStore::applyNewPassword(tcSettings::getSettings(), QStringLiteral("other")));
    QVERIFY(readAll(mcIni) != cBefore);
}

void tst_PasswordStore::dialogStartsDisabledAndHidesEntries()
{
    // This checker accepts whatever it is given, so the disabled OK button can only come from the
    // dialog's own starting state.
    tcNewPasswordDialog cDialog([](const QString &) { return true; });
    QCOMPARE(cDialog.windowTitle(), QStringLiteral("Change Password"));
    QVERIFY(!child<QPushButton>(cDialog, "pushButtonOK")->isEnabled());
    QVERIFY(child<QPushButton>(cDialog, "pushButtonCancel")->isEnabled());
    QVERIFY(child<QLabel>(cDialog, "labelInfo")->text().isEmpty());
    // Object name and placeholder of each edit; child() ends the run if one of the names changes.
    const QList<QPair<const char *, const char *>> cEdits = {{"lineEditOldPassword", "Enter current password"},
                                                            {"lineEditNewPassword", "Enter new password"},
                                                            {"lineEditVerifyPassword", "Verify new password"}};
    for (const auto &rEdit : cEdits) {
        QLineEdit *pEdit = child<QLineEdit>(cDialog, rEdit.first);
        QCOMPARE(pEdit->echoMode(), QLineEdit::Password);
        QCOMPARE(pEdit->placeholderText(), QLatin1String(rEdit.second));
    }
}

// An empty "message" marks an entry that must be accepted; dialogChecks() derives the button state
// and the dialog result from it.
void tst_PasswordStore::dialogChecks_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("fresh");
    QTest::addColumn<QString>("verify");
    QTest::addColumn<QString>("message");

    QTest::newRow("valid") << "right" << "new1" << "new1" << "";
    QTest::newRow("wrong current, rest valid") << "wrong" << "new1" << "new1" << "Invalid password!";
    // Fixes the order of the checks: the wrong current password is reported before the empty new
    // one.
    QTest::newRow("wrong current, rest empty") << "wrong" << "" << "" << "Invalid password!";
    QTest::newRow("empty new") << "right" << "" << "" << "Empty password not allowed!";
    QTest::newRow("mismatch") << "right" << "new1" << "new2" << "Passwords do not match!";
}

// Types the three entries, finishes the last with Return and compares the message, the OK button
// and the effect of clicking OK.
void tst_PasswordStore::dialogChecks()
{
    QFETCH(QString, current);
    QFETCH(QString, fresh);
    QFETCH(QString, verify);
    QFETCH(QString, message);

    tcNewPasswordDialog cDialog([](const QString &arText) { return arText == QLatin1String("right"); });
    cDialog.show();
    QApplication::setActiveWindow(&cDialog);
    // The edits need an active window for the focus changes in typeInto() to take effect.
    QVERIFY(QTest::qWaitForWindowActive(&cDialog));
    typeInto(child<QLineEdit>(cDialog, "lineEditOldPassword"), current);
    typeInto(child<QLineEdit>(cDialog, "lineEditNewPassword"), fresh);
    QLineEdit *pVerify = child<QLineEdit>(cDialog, "lineEditVerifyPassword");
    typeInto(pVerify, verify);
    QTest::keyClick(pVerify, Qt::Key_Return); // finishes editing
    QCOMPARE(child<QLabel>(cDialog, "labelInfo")->text(), message);
    QCOMPARE(child<QPushButton>(cDialog, "pushButtonOK")->isEnabled(), message.isEmpty());
    QVERIFY(cDialog.isVisible()); // Return never accepts by itself

    // In the rows with a message the button is disabled, so the click has no effect and result()
    // keeps its initial 0, which is Rejected.
    QTest::mouseClick(child<QPushButton>(cDialog, "pushButtonOK"), Qt::LeftButton);
    QCOMPARE(cDialog.result() == QDialog::Accepted, message.isEmpty());
    if (message.isEmpty())
        QCOMPARE(cDialog.newPassword(), fresh);
}

// An enabled OK is valid only for the exact entries that were checked, so a later edit must take
// it back.
void tst_PasswordStore::dialogDisablesOkWhenCheckedEntriesChange()
{
    tcNewPasswordDialog cDialog([](const QString &arText) { return arText == QLatin1String("right"); });
    cDialog.show();
    QApplication::setActiveWindow(&cDialog);
    QVERIFY(QTest::qWaitForWindowActive(&cDialog));
    QLineEdit *pNew = child<QLineEdit>(cDialog, "lineEditNewPassword");
    QLineEdit *pVerify = child<QLineEdit>(cDialog, "lineEditVerifyPassword");
    QPushButton *pOk = child<QPushButton>(cDialog, "pushButtonOK");
    typeInto(child<QLineEdit>(cDialog, "lineEditOldPassword"), QStringLiteral("right"));
    typeInto(pNew, QStringLiteral("abc"));
    typeInto(pVerify, QStringLiteral("abc"));
    QTest::keyClick(pVerify, Qt::Key_Return);
    QVERIFY(pOk->isEnabled());

    // The verify entry edited into a mismatch.
    QTest::keyClicks(pVerify, QStringLiteral("d"));
    // The verify entry is now "abcd" against "abc".
    QTest::keyClick(pVerify, Qt::Key_Return);
    QCOMPARE(child<QLabel>(cDialog, "labelInfo")->text(), QStringLiteral("Passwords do not match!"));
    QVERIFY(!pOk->isEnabled());

    // Valid again, then the new entry changed behind the check: OK must not accept it.
    QTest::keyClick(pVerify, Qt::Key_Backspace);
    // The backspace has restored "abc", so this check succeeds again.
    QTest::keyClick(pVerify, Qt::Key_Return);
    QVERIFY(pOk->isEnabled());
    // The key goes straight to the edit without moving the focus there, so its editing is never
    // finished. OK must react to the changed text itself.
    QTest::keyClicks(pNew, QStringLiteral("X"));
    QVERIFY(!pOk->isEnabled());
    // Called directly, bypassing the disabled button: accept() has to refuse unchecked entries on
    // its own.
    cDialog.accept();
    QVERIFY(cDialog.isVisible());
    QCOMPARE(child<QLabel>(cDialog, "labelInfo")->text(), QString());
}

// Plays three runs of the dialog in sequence on one settings file: cancelled, successful, and
// failing on write. Each one starts from what the previous left behind.
void tst_PasswordStore::changePasswordFlow()
{
    tcSettings::getSettings()->setValue(QStringLiteral("Password"), scrambled(QStringLiteral("legacy")));

    // Cancelled: nothing changes.
    const QByteArray cBefore = readAll(mcIni);
    // changePassword() blocks while its dialog is open, so the reaction is queued beforehand. The
    // zero timer fires in the dialog's event loop, when the dialog is the active modal widget.
    QTimer::singleShot(0, this, []() {
        auto *pDialog = qobject_cast<tcNewPasswordDialog *>(QApplication::activeModalWidget());
        QVERIFY(pDialog);
        QTest::mouseClick(child<QPushButton>(*pDialog, "pushButtonCancel"), Qt::LeftButton);
    });
    QString cError;
    QVERIFY(!tcPasswordStore::changePassword(nullptr, cError));
    // False with an empty error means the user cancelled; false with a text means saving failed.
    QVERIFY(cError.isEmpty());
    QCOMPARE(readAll(mcIni), cBefore);

    QTimer::singleShot(0, this, []() {
        auto *pDialog = qobject_cast<tcNewPasswordDialog *>(QApplication::activeModalWidget());
        QVERIFY(pDialog);
        tnPageTest::enterNewPassword(*pDialog, QStringLiteral("legacy"), QStringLiteral("brand new"));
    });
    QVERIFY(tcPasswordStore::changePassword(nullptr, cError));
    QVERIFY(cError.isEmpty());
    QSettings cReader(mcIni, QSettings::IniFormat);
    // The legacy entry is gone and the hash is the one key left in the file.
    QCOMPARE(cReader.allKeys(), QStringList{QStringLiteral("PasswordHash")});
    QVERIFY(tcPasswordStore::checkPassword(tcSettings::getSettings(), QStringLiteral("brand new")));
    QVERIFY(!tcPasswordStore::checkPassword(tcSettings::getSettings(), QStringLiteral("legacy")));
    QVERIFY(!readAll(mcIni).contains("brand new"));

    // A settings file that cannot take the change: the reason for the settings dialog to show, never a silent
    // "done", and no box from the store itself (the file-size limit stops the write for root too).
    const QByteArray cKept = readAll(mcIni);
    QStringList cBoxes;
    // Records boxes in cBoxes, so that one opened by the store would show up in the list.
    tnTest::collectMessageBoxes(cBoxes);
    QTimer::singleShot(0, this, []() {
        auto *pDialog = qobject_cast<tcNewPasswordDialog *>(QApplication::activeModalWidget());
        QVERIFY(pDialog);
        tnPageTest::enterNewPassword(*pDialog, QStringLiteral("brand new"), QStringLiteral("third"));
    });
    // Starts as true so that the later check for false depends on the call's result.
    bool bChanged = true;
    {
        // The limit lasts as long as this object; the block ends it before the test carries on.
        const tcFileSizeLimit cLimit(16);
        QVERIFY(cLimit.isSet());
        bChanged = tcPasswordStore::changePassword(nullptr, cError);
    }
    // Takes the collector away before the local cBoxes goes out of scope.
    tnTest::setMessageBoxAnswerer({});
    QVERIFY(!bChanged);
    QVERIFY(cBoxes.isEmpty());
    QCOMPARE(cError, QStringLiteral("The new password could not be saved to %1.").arg(mcIni));
    // The failed write must leave the old file complete, byte for byte, so the previous password
    // keeps working.
    QCOMPARE(readAll(mcIni), cKept);
}

QTEST_MAIN(tst_PasswordStore)
#include "tst_passwordStore.moc"
