#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

// The one world model that every simulated device reads and changes, so that what the application
// does to one device shows on the others. Values are named ("stage.x") and declared before use with a
// type and, for numbers, a range; the control channel sets them by name. GUI-less, one thread.
class tcSimWorld : public QObject
{
    Q_OBJECT
public:
    explicit tcSimWorld(QObject *apParent = nullptr);

    // Declares a value (bool, int, double or text) with its start value and, for numbers, its range.
    // Declaring a name again keeps its current value. Devices declare what they add in their factory.
    void declare(const QString &arName, const QVariant &arStart, double adMin = 0.0, double adMax = 0.0);
    bool has(const QString &arName) const { return mcValues.contains(arName); }
    QStringList names() const { return mcValues.keys(); }

    QVariant value(const QString &arName) const;
    double number(const QString &arName) const { return value(arName).toDouble(); }
    bool flag(const QString &arName) const { return value(arName).toBool(); }

    // Converts to the declared type and checks the range; false with apError filled otherwise.
    // valueChanged follows only when the value changed.
    bool set(const QString &arName, const QVariant &arValue, QString *apError = nullptr);

    // Stage position in mm (stage coordinates).
    double stageX() const { return number(QStringLiteral("stage.x")); }
    double stageY() const { return number(QStringLiteral("stage.y")); }
    void setStagePosition(double adX, double adY);

    // The declared range of a number; false for unknown names and values that are no numbers.
    bool range(const QString &arName, double &arMin, double &arMax) const;

signals:
    void valueChanged(const QString &arName, const QVariant &arValue);

private:
    struct tsEntry
    {
        QVariant mcValue;
        int mnType = QMetaType::UnknownType;
        double mdMin = 0.0;
        double mdMax = 0.0;
    };
    QMap<QString, tsEntry> mcValues;
};
