/*
 * Fills fields from the settings and keeps one note for each field that cannot show what is
 * stored. The show() overloads set the field first, then judge the result against the stored value
 * and hand note() either a text or an empty string. note() marks or clears the field, updates
 * mcNotes and emits changed() if something changed. An entry also goes when the user picks a
 * choice in a marked list or when the field is destroyed.
 */
#include "core/tcStoredNotes.h"

#include "core/tnSettingsTable.h"
#include "core/tnSystem.h"

#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>

#include <cmath>
#include <limits>

namespace
{
// Call this after the box has been set, since the last figure in the text is read back from it.
template <typename T>
QString outsideText(const QString &arKey, const QVariant &arStored, const T *apBox)
{
    return tcStoredNotes::tr("\"%1\" is stored as %2, outside %3 to %4: shown as %5, and written so if applied.")
        .arg(arKey, arStored.toString())
        .arg(apBox->minimum())
        .arg(apBox->maximum())
        .arg(apBox->value());
}
} // namespace

tcStoredNotes::tcStoredNotes(QObject *apParent) : QObject(apParent) {}

QVariant tcStoredNotes::shownValue(const tpSettings &apSettings, const QString &arKey, const QVariant &arDefault)
{
    // The lookup uses the current group as well as the key, so the settings must already be in the
    // group the key belongs to.
    if (tnSettingsTable::find(apSettings->group(), arKey))
        return apSettings->value(arKey);
    return apSettings->storedValue(arKey, arDefault);
}

void tcStoredNotes::show(QSpinBox *apBox, const tpSettings &apSettings, const QString &arKey, const QVariant &arDefault)
{
    const qlonglong nValue = shownValue(apSettings, arKey, arDefault).toLongLong();
    // Clamping in 64 bits comes before the narrowing: a stored 5000000000 becomes 2147483647 and
    // then the box's maximum, where a plain cast would typically wrap to 705032704, which could
    // pass for a real value.
    apBox->setValue(int(qBound<qlonglong>(std::numeric_limits<int>::min(), nValue, std::numeric_limits<int>::max())));
    const QVariant cStored = apSettings->storedValue(arKey);
    bool bNumber = false;
    const qlonglong nStored = cStored.toLongLong(&bNumber);
    // A key that is not stored gets no note, as the box then shows a default. With a range of 0 to
    // 100, a stored 150 is shown as 100, the two differ and the field is noted; so is a stored
    // text that is no number.
    const bool bShown = !apSettings->contains(arKey) || (bNumber && nStored == apBox->value());
    note(apBox, bShown ? QString() : outsideText(arKey, cStored, apBox));
}

void tcStoredNotes::show(QDoubleSpinBox *apBox, const tpSettings &apSettings, const QString &arKey,
                         const QVariant &arDefault)
{
    apBox->setValue(shownValue(apSettings, arKey, arDefault).toDouble());
    const QVariant cStored = apSettings->storedValue(arKey);
    bool bNumber = false;
    const double nStored = cStored.toDouble(&bNumber);
    // The range is tested instead of equality because the box rounds to its decimals: 0.123 shown
    // as 0.12 in a box with two decimals is not worth a note.
    const bool bShown = !apSettings->contains(arKey) ||
                        (bNumber && std::isfinite(nStored) && nStored >= apBox->minimum() && nStored <= apBox->maximum());
    note(apBox, bShown ? QString() : outsideText(arKey, cStored, apBox));
}

void tcStoredNotes::show(QLineEdit *apEdit, const tpSettings &apSettings, const QString &arKey)
{
    const QString cStored = shownValue(apSettings, arKey).toString();
    apEdit->setText(cStored);
    // A field with an input mask drops what does not fit it (and shows an empty value as its separators).
    const bool bShown = cStored.isEmpty() || apEdit->text() == cStored;
    note(apEdit, bShown ? QString()
                        : tr("\"%1\" is stored as \"%2\", which this field cannot hold: shown as \"%3\", and written so if "
                             "applied.")
                              .arg(arKey, cStored, apEdit->text()));
}

void tcStoredNotes::show(QComboBox *apBox, const tpSettings &apSettings, const QString &arKey, const QVariant &arDefault)
{
    const QVariant cValue = shownValue(apSettings, arKey, arDefault);
    int nIndex = -1;
    bool bIsInt = false;
    const int nValue = cValue.toInt(&bIsInt);
    if (bIsInt) {
        for (int i = 0; i < apBox->count() && nIndex < 0; ++i) {
            bool bDataInt = false;
            const int nData = apBox->itemData(i, Qt::UserRole).toInt(&bDataInt);
            // Without bDataInt, an item that has no data would convert to 0 and be taken for a
            // stored 0. The first matching item wins.
            if (bDataInt && nData == nValue)
                nIndex = i;
        }
    }
    // A number stored from the text of an item without data (e.g. "9600") is found by its text.
    if (nIndex < 0)
        nIndex = apBox->findText(cValue.toString(), Qt::MatchExactly);
    apBox->setCurrentIndex(nIndex);
    if (nIndex < 0)
        noteNoChoice(apBox, arKey, cValue.toString());
    else
        note(apBox, QString());
}

// Repeated calls for one list keep a single connection; Qt can detect the duplicate because
// choiceMade is a member function and not a lambda. The connection outlives the note, and later
// changes then end in the early return of note().
void tcStoredNotes::noteNoChoice(QComboBox *apBox, const QString &arKey, const QString &arStored)
{
    // Once a choice is made the page writes it: the note no longer holds.
    connect(apBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &tcStoredNotes::choiceMade,
            Qt::UniqueConnection);
    note(apBox, tr("\"%1\" is stored as \"%2\", which is none of the choices: nothing is shown, and the stored value is "
                   "kept if applied.")
                    .arg(arKey, arStored));
}

void tcStoredNotes::note(QWidget *apField, const QString &arText)
{
    // Clearing an unmarked field, or repeating the same text below, returns early, so reloading a
    // page does not emit changed() for fields whose state is the same.
    if (arText.isEmpty()) {
        if (mcNotes.remove(apField) == 0)
            return;
        apField->setToolTip(QString());
        // A default palette sets no colours of its own, so the field inherits its colours again.
        apField->setPalette(QPalette());
    } else {
        if (mcNotes.value(apField) == arText)
            return;
        // The warning is logged when a field becomes marked, not when the text of an existing mark
        // changes.
        if (!mcNotes.contains(apField)) {
            qWarning().noquote() << "Settings:" << arText;
            // A field that goes before its notes leaves no dangling entry.
            connect(apField, &QObject::destroyed, this, &tcStoredNotes::forget, Qt::UniqueConnection);
        }
        mcNotes.insert(apField, arText);
        apField->setToolTip(arText);
        tnSystem::setStatusPalette(apField, 2);
    }
    emit changed();
}

void tcStoredNotes::forget(QObject *apField)
{
    // The widget part of the object is already gone when destroyed() arrives, so the pointer
    // serves as a map key and must not be dereferenced.
    if (mcNotes.remove(static_cast<QWidget *>(apField)) != 0)
        emit changed();
}

void tcStoredNotes::choiceMade(int anIndex)
{
    // Index -1 is no choice: it arrives when the list is emptied or when show() finds no match,
    // and the note has to stay.
    if (auto *pBox = qobject_cast<QComboBox *>(sender()); pBox && anIndex >= 0)
        note(pBox, QString());
}
