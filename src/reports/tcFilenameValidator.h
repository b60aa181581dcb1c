#pragma once

#include <QValidator>

// Accepts only names that make a usable, new report journal name: no characters that are not allowed in
// file names (or that would leave the folder), no "..", no device names, no control characters.
class tcFilenameValidator : public QValidator
{
    Q_OBJECT
public:
    explicit tcFilenameValidator(QObject *apParent = nullptr);

    State validate(QString &arInput, int &arPosition) const override;

    void setDirectory(const QString &arDirectory) { mcDirectory = arDirectory; }
    QString directory() const { return mcDirectory; }

    // The characters refused in a name, as the new-report dialog shows them.
    static QString invalidChars();
    // True when no journal of that name exists in the directory.
    bool isNewReportName(const QString &arName) const;
    // A name that validate() would not refuse: safe as a file name in the report folder (the exports use it).
    static bool isSafeName(const QString &arName);

private:
    QString mcDirectory;
};
