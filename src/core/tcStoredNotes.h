#pragma once

#include "core/tcSettings.h"

#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVariant>

class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;
class QWidget;

// Fields that cannot show the value stored for them: refused by the settings table, outside the field's range, no
// number, not one of a list's choices. Each such field is marked in the warning colour with its note as tooltip, and
// the notes are kept for a notice. A field then shows, and its page writes, what it holds; a list that holds no choice
// leaves the stored value as it is. GUI thread only.
class tcStoredNotes : public QObject
{
    Q_OBJECT
public:
    explicit tcStoredNotes(QObject *apParent);

    // The value of arKey (in the settings' current group) as the settings table reads it; arDefault serves a key the
    // table does not hold.
    static QVariant shownValue(const tpSettings &apSettings, const QString &arKey, const QVariant &arDefault = QVariant());

    // Shows that value in the field and notes it when the field cannot show the stored one.
    void show(QSpinBox *apBox, const tpSettings &apSettings, const QString &arKey, const QVariant &arDefault = QVariant());
    void show(QDoubleSpinBox *apBox, const tpSettings &apSettings, const QString &arKey,
              const QVariant &arDefault = QVariant());
    void show(QLineEdit *apEdit, const tpSettings &apSettings, const QString &arKey);
    // Selects the choice whose data, else whose text, is the value; none when it is no choice (noted).
    void show(QComboBox *apBox, const tpSettings &apSettings, const QString &arKey, const QVariant &arDefault = QVariant());
    // Notes a list without a choice for a stored text (for lists that select by their own rule).
    void noteNoChoice(QComboBox *apBox, const QString &arKey, const QString &arStored);

    // Marks the field with arText or, when empty, clears its mark.
    void note(QWidget *apField, const QString &arText);
    QStringList texts() const { return mcNotes.values(); }
    QString text(const QWidget *apField) const { return mcNotes.value(const_cast<QWidget *>(apField)); }

signals:
    void changed();

private slots:
    void forget(QObject *apField);
    void choiceMade(int anIndex);

private:
    QMap<QWidget *, QString> mcNotes;
};
