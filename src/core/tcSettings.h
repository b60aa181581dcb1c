#pragma once

#include <QDateTime>
#include <QPointF>
#include <QSettings>
#include <QSharedPointer>
#include <QVariant>

class QAction;
class QSpinBox;
class QDoubleSpinBox;
class tcSettings;

// One settings object per user and operation; drop it when done. Objects over the same file share its data.
typedef QSharedPointer<tcSettings> tpSettings;

class tcSettings : public QSettings
{
    Q_OBJECT
public:
    ~tcSettings() override;

    // A new object per call, never null. An empty path means the application settings file.
    static tpSettings getSettings(const QString &arPath = QString());

    // Set once by start-up before any other code reads settings.
    static void setApplicationSettingsPath(const QString &arPath);
    static QString applicationSettingsPath();

    // A setting of the settings table (core/tnSettingsTable.h) under the current group: the stored value when it
    // is there and acceptable, else the table's default. A refused value is logged with its key. These hide
    // QSettings::value so that no reader brings a default of its own.
    QVariant value(const QString &arKey) const;
    QVariant groupValue(const QString &arGroup, const QString &arKey);
    // False when arKey holds a value that the table refuses (value() then gives the default).
    bool accepted(const QString &arKey) const;
    // A key outside the table: keys of other files (lens types, axis configuration) and keys made at run time.
    QVariant storedValue(const QString &arKey, const QVariant &arDefault = QVariant()) const;

    QDateTime dateTimeValue(const QString &arKey);
    bool pointValue(const QString &arKey, QPointF &arPoint);
    QString scrambledValue(const QString &arKey);
    // Archives the settings file as it is now ("ini_archive/qel_<stamp>.ini" beside it) and writes audit event
    // 26; false (also audited) when no archive was written.
    static bool backupIniFile(const tpSettings &apSettings = tpSettings());

    // Widget state keyed by apKey, or by the widget's object name when apKey is null.
    void restoreChecked(QAction *apAction, const char *apKey = nullptr);
    void saveChecked(QAction *apAction, const char *apKey = nullptr);
    void restoreSpinBox(QSpinBox *apBox, const char *apKey = nullptr);
    void saveSpinBox(QSpinBox *apBox, const char *apKey = nullptr);
    void restoreDoubleSpinBox(QDoubleSpinBox *apBox, const char *apKey = nullptr);
    void saveDoubleSpinBox(QDoubleSpinBox *apBox, const char *apKey = nullptr);

private:
    tcSettings(const QString &arFile);
    tcSettings();
};

// One change of the settings file, archived and audited only if it happens: made before the change, it keeps the
// file's bytes (pending changes synced first); finish(), after the change was synced, archives those bytes and
// writes audit event 26 only when the file's bytes are now different. Closing a dialog that changed nothing
// therefore leaves no archive and no audit line. The destructor finishes an unfinished change.
class tcSettingsArchive
{
public:
    explicit tcSettingsArchive(const tpSettings &apSettings = tpSettings());
    ~tcSettingsArchive();
    tcSettingsArchive(const tcSettingsArchive &) = delete;
    tcSettingsArchive &operator=(const tcSettingsArchive &) = delete;

    // False only when the file changed and its earlier bytes could not be archived (audited as failed).
    bool finish();

private:
    tpSettings mpSettings;
    QByteArray mcBefore; // null when there was no file
    bool mbFinished = false;
    bool mbArchived = false;
};
