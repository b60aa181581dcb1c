#pragma once

#include <QObject>
#include <QString>

// Base of the journal writer and reader: their error texts for the user.
class tcReportVisitor : public QObject
{
    Q_OBJECT
public:
    explicit tcReportVisitor(QObject *apParent = nullptr);
    ~tcReportVisitor() override;

signals:
    void error(const QString &arText);
    void info(const QString &arText);
};
