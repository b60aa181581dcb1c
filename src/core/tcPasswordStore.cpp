/*
 * Checks, stores and changes the password in the settings file, with libsodium doing the hashing.
 * A check looks for the current hash, then the legacy value, then the initial hash, and the first
 * key present decides. Storing writes the hash before the legacy value is removed.
 * changePassword() runs the dialog, which calls back into checkPassword(), and then stores the
 * accepted entry.
 */
#include "core/tcPasswordStore.h"

#include "core/tcNewPasswordDialog.h"

#include <QCoreApplication>
#include <QDebug>
#include <sodium.h>

// These names are the format on disk: renaming one would make passwords already stored under it
// look absent.
const char *const tcPasswordStore::hashKey = "PasswordHash";
const char *const tcPasswordStore::legacyKey = "Password";
const char *const tcPasswordStore::initialHashKey = "InitialPasswordHash";

namespace
{
bool sodiumReady()
{
    // sodium_init() returns 1 when the library was already initialised, so only a negative result
    // is a failure. The answer is kept for the life of the process.
    static const bool bReady = sodium_init() >= 0; // thread-safe once
    if (!bReady)
        qCritical() << "tcPasswordStore" << "libsodium failed to initialise";
    return bReady;
}

// Wipes the clear-text bytes of a password when they go out of scope.
class tcSecretBytes
{
public:
    explicit tcSecretBytes(const QString &arText) : mcBytes(arText.toUtf8()) {}
    // The buffer belongs to this object alone, so the non-const data() wipes the bytes that were
    // used and not a detached copy.
    ~tcSecretBytes() { sodium_memzero(mcBytes.data(), size_t(mcBytes.size())); }
    tcSecretBytes(const tcSecretBytes &) = delete;
    tcSecretBytes &operator=(const tcSecretBytes &) = delete;
    const char *data() const { return mcBytes.constData(); }
    // Counts UTF-8 bytes, not characters: "é" gives 2.
    unsigned long long size() const { return static_cast<unsigned long long>(mcBytes.size()); }

private:
    QByteArray mcBytes;
};

// The hash holds commas; a hand-edited, unquoted value reads back as a list.
QByteArray storedHash(const tpSettings &apSettings, const char *apKey)
{
    const QVariant cValue = apSettings->value(QLatin1String(apKey));
    // A value a,b,c comes back as three strings, and joining them with commas restores the text.
    if (cValue.type() == QVariant::StringList)
        return cValue.toStringList().join(QLatin1Char(',')).toLatin1();
    return cValue.toString().toLatin1();
}

bool verifyHash(const QByteArray &arHash, const QString &arPassword)
{
    // A stored value longer than any hash string is not one; crypto_pwhash_str_verify wants it terminated.
    if (arHash.isEmpty() || size_t(arHash.size()) >= size_t(crypto_pwhash_STRBYTES) || !sodiumReady()) {
        qWarning() << "tcPasswordStore" << "The stored password hash is not valid";
        return false;
    }
    // The length check leaves at least one zero byte after the copied hash, which terminates the
    // string.
    char aHash[crypto_pwhash_STRBYTES] = {};
    memcpy(aHash, arHash.constData(), size_t(arHash.size()));
    const tcSecretBytes cPassword(arPassword);
    // Salt and cost limits are read from the hash string itself, so changing the limits in
    // storePassword() does not invalidate hashes already stored.
    return crypto_pwhash_str_verify(aHash, cPassword.data(), cPassword.size()) == 0;
}
} // namespace

bool tcPasswordStore::checkPassword(const tpSettings &apSettings, const QString &arPassword)
{
    if (!apSettings)
        return false;
    // Presence decides, not content: a damaged or empty hash refuses the password and does not
    // fall back to the older keys.
    if (apSettings->contains(QLatin1String(hashKey)))
        return verifyHash(storedHash(apSettings, hashKey), arPassword);
    if (apSettings->contains(QLatin1String(legacyKey))) {
        const QString cLegacy = apSettings->scrambledValue(QLatin1String(legacyKey));
        if (cLegacy.isEmpty() || cLegacy != arPassword)
            return false;
        // Accepted once more; from now on only the hash is kept.
        if (storePassword(apSettings, arPassword))
            qInfo() << "tcPasswordStore" << "The legacy password was replaced by its hash";
        // A match counts even if the hash could not be stored, so a failed upgrade does not lock
        // the user out.
        return true;
    }
    if (apSettings->contains(QLatin1String(initialHashKey)))
        return verifyHash(storedHash(apSettings, initialHashKey), arPassword);
    qWarning() << "tcPasswordStore" << "No password is configured";
    return false;
}

bool tcPasswordStore::storePassword(const tpSettings &apSettings, const QString &arPassword)
{
    if (!apSettings || arPassword.isEmpty() || !sodiumReady())
        return false;
    char aHash[crypto_pwhash_STRBYTES] = {};
    {
        const tcSecretBytes cPassword(arPassword);
        if (crypto_pwhash_str(aHash, cPassword.data(), cPassword.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
            qWarning() << "tcPasswordStore" << "Hashing the password failed (out of memory)";
            return false;
        }
    }
    apSettings->setValue(QLatin1String(hashKey), QString::fromLatin1(aHash));
    apSettings->remove(QLatin1String(legacyKey));
    // Writes now, so that status() reports the result of this save.
    apSettings->sync();
    return apSettings->status() == QSettings::NoError;
}

bool tcPasswordStore::applyNewPassword(const tpSettings &apSettings, const QString &arNewPassword)
{
    if (arNewPassword.isEmpty() || checkPassword(apSettings, arNewPassword))
        return false;
    return storePassword(apSettings, arNewPassword);
}

bool tcPasswordStore::changePassword(QWidget *apParent, QString &arError)
{
    arError.clear();
    tcNewPasswordDialog cDialog([](const QString &arText) { return checkPassword(tcSettings::getSettings(), arText); },
                                apParent);
    if (cDialog.exec() != QDialog::Accepted)
        return false;
    const tpSettings cSettings = tcSettings::getSettings();
    const QString cNew = cDialog.newPassword();
    // Also false without an error text, because choosing the current password again is not a
    // failure.
    if (cNew.isEmpty() || checkPassword(cSettings, cNew)) {
        qInfo() << "tcPasswordStore" << "Password not changed";
        return false;
    }
    // The operator confirmed a change: a file that cannot take it must not pass in silence.
    if (!storePassword(cSettings, cNew)) {
        qWarning() << "tcPasswordStore" << "The new password could not be saved to" << cSettings->fileName();
        arError = QCoreApplication::translate("tcPasswordStore", "The new password could not be saved to %1.")
                      .arg(cSettings->fileName());
        return false;
    }
    qInfo() << "tcPasswordStore" << "Password changed";
    return true;
}
