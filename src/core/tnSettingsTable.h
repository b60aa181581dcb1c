#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <vector>

// One entry of the application settings file: where it lives, what it holds and what it is when absent.
struct tsSettingSpec
{
    QString mcSection;       // group path, empty at the root; "#" stands for an array index, a trailing "*" for any ending
    QString mcKey;
    QMetaType::Type meType;
    QVariant mcDefault;      // invalid: none (the reader sees an absent value)
    double mrMin;            // numbers only: the accepted range, both ends included; NaN when unbounded (an
                             // integer is still held to what an int holds)
    double mrMax;
    const char *mpUse;       // what the setting is for, as the screens and the reports call it
    bool mbPerIndex = false; // the default follows the array index: an integer is the index, a text gets index + 1 for %1

    QString path() const { return mcSection.isEmpty() ? mcKey : mcSection + QLatin1Char('/') + mcKey; }
    bool hasRange() const;
};

// The single place where the defaults and the accepted ranges of the settings live.
namespace tnSettingsTable
{
const std::vector<tsSettingSpec> &entries();

// The entry of arKey read inside the group arGroup (QSettings::group(), array indices included). A key held
// by one section only is found from any group; null when the table does not know the key there.
const tsSettingSpec *find(const QString &arGroup, const QString &arKey);
// The same for a whole path "group/key".
const tsSettingSpec *findPath(const QString &arPath);
// The entry at arPath, for code that names a setting of the table; a path the table lacks is a programming error.
const tsSettingSpec &at(const QString &arPath);

// The value a reader gets: arStored converted to the entry's type when it is there and acceptable, else the
// default. A refused value leaves the reason, naming the key, in apReason. Flags and numbers are judged without
// the blanks around them; a number is judged as stored, before any narrowing, and an integer entry without a
// range of its own accepts what an int holds.
QVariant resolve(const tsSettingSpec &arSpec, const QVariant &arStored, const QString &arGroup, QString *apReason = nullptr);

// The default of the entry read inside arGroup (array indices included): what a reader gets for an absent or
// refused value.
QVariant defaultOf(const tsSettingSpec &arSpec, const QString &arGroup);

// Whether arValue may be stored under the entry; the reason names the key when it may not.
bool accepts(const tsSettingSpec &arSpec, const QVariant &arValue, QString *apReason = nullptr);
} // namespace tnSettingsTable
