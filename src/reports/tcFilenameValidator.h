#pragma once

#include <QValidator>

// Accepts only names that make a usable, new report journal name: no characters that are not allowed in
// file names (or that would leave the folder), no "..", no device names, no control characters. A name that
// breaks these rules is Intermediate, never Invalid: what the operator typed or pasted stays in the field, and
// whoever asks for the name says what is wrong with it (problem()).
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
    // The longest report name, in characters: with its journal, working-folder and numbered-export names
    // (up to four bytes a character) it stays within a file name's 255 bytes.
    static constexpr int cnMaxLength = 50;
    // What is refused in the name, in the words the new-report dialog shows (empty when it is usable):
    // the refused characters it contains, or its length against the limit.
    static QString problem(const QString &arName);
    // The refused characters in the name, each once, as problem() names them (invisible ones by their code).
    static QStringList refusedIn(const QString &arName);
    // True when no journal of that name exists in the directory.
    bool isNewReportName(const QString &arName) const;
    // A name that validate() would not refuse: safe as a file name in the report folder (the exports use it).
    static bool isSafeName(const QString &arName);

private:
    QString mcDirectory;
};
