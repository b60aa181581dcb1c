/*
 * Runs a short Python script that parses the CSV file and prints its rows as JSON, which is then
 * turned into string lists. JSON keeps commas, quotes and line breaks inside a field intact on the
 * way back.
 */
#include "tnPythonCsv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

QList<QStringList> tnPythonCsv::read(const QString &arPath, bool *apOk)
{
    QProcess cPython;
    cPython.start(QStringLiteral(RIZE4_PYTHON),
                  {QStringLiteral("-c"),
                   QStringLiteral("import csv, json, sys\n"
                                  "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                  "    print(json.dumps(list(csv.reader(f))))\n"),
                   arPath});
    // The operands run in order: the exit status and code count only once the process has finished
    // within 30 s.
    const bool bOk = cPython.waitForFinished(30000) && cPython.exitStatus() == QProcess::NormalExit &&
                     cPython.exitCode() == 0;
    if (apOk)
        *apOk = bOk;
    QList<QStringList> cRows;
    if (!bOk)
        return cRows;
    const QJsonArray cArray = QJsonDocument::fromJson(cPython.readAllStandardOutput()).array();
    for (const QJsonValue &rRow : cArray) {
        QStringList cFields;
        // csv.reader yields strings by default, so toString loses no numbers.
        for (const QJsonValue &rField : rRow.toArray())
            cFields.append(rField.toString());
        cRows.append(cFields);
    }
    return cRows;
}
