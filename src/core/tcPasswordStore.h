#pragma once

#include "core/tcSettings.h"

#include <QString>
#include <functional>

class QWidget;

// The password kept in the settings file. Current form: a libsodium crypto_pwhash_str string
// (Argon2id, random salt per stored password) under the root key "PasswordHash". Earlier
// installations kept the root key "Password" in the scrambled form; it is accepted as the current
// password while no hash is stored and replaced by a hash on its first successful check. With
// neither stored, the installation's configuration may supply an initial password as a hash under
// "InitialPasswordHash"; nothing is built in, so with none of the three no password is accepted.
class tcPasswordStore
{
public:
    static const char *const hashKey;
    static const char *const legacyKey;
    static const char *const initialHashKey;

    // True when arPassword is the current password (see above). A legacy match upgrades the store.
    static bool checkPassword(const tpSettings &apSettings, const QString &arPassword);
    // Stores the salted hash of a non-empty password and removes the legacy value.
    static bool storePassword(const tpSettings &apSettings, const QString &arPassword);

    // The settings dialog's flow: asks for the current and a new password and stores the new one.
    // True when the password was changed; a new password the settings file could not take leaves why in
    // arError for the dialog to show (empty when the operator cancelled or nothing changed).
    static bool changePassword(QWidget *apParent, QString &arError);
    // The same once the dialog was accepted with arNewPassword: nothing changes when it is the
    // current password already.
    static bool applyNewPassword(const tpSettings &apSettings, const QString &arNewPassword);

    tcPasswordStore() = delete;
};
