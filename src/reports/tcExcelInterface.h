#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include "core/tcDebugSource.h"

// Protects finished workbooks against later edits, written into the workbook itself: the workbook
// structure is locked with the password, the sheets the workbook writer marked protected get the password's
// hash, and the file asks to be opened read-only. Results reach their target atomically; a
// failure leaves the target as it was. GUI thread or any one thread at a time.
class tcExcelInterface : public QObject, public tcDebugSource
{
    Q_OBJECT
public:
    explicit tcExcelInterface(QObject *apParent = nullptr);
    ~tcExcelInterface() override;

    // The workbook at the source path, protected with the password, saved under the target path.
    bool protectFile(const QString &arSource, const QString &arPassword, const QString &arTarget);
    // A copy of the workbook under the target path (the source path when the target is empty).
    bool saveAs(const QString &arSource, const QString &arTarget);
    // Protects the workbook at the path in place.
    bool protectSharing(const QString &arPath, const QString &arPassword);
    // Empty when the last operation succeeded.
    QString lastError() const { return mcLastError; }

    // A fresh random password for one workbook; never stored, logged or shown.
    static QString newPassword();
    // The workbook's bytes with structure protection and the read-only recommendation in its workbook part;
    // empty (with arError set) when the bytes are not a workbook this can edit.
    static QByteArray protectedWorkbook(const QByteArray &arWorkbook, const QString &arPassword, QString &arError);

private:
    bool readFile(const QString &arPath, QByteArray &arBytes);
    bool saveFile(const QString &arPath, const QByteArray &arBytes);
    void fail(const char *apOperation, const QString &arText);

    QString mcLastError;
};
