// The settings table: the only place where a setting's default and range live. Every read in the sources names a
// key of the table and brings no default of its own; a stored value outside its range is refused by key.
#include "core/tcSettings.h"
#include "core/tnSettingsTable.h"
#include "engine/tcQelController.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace
{
// One settings read found in source text. settingsCalls() fills it and problem() judges it,
// without compiling or running the source.
struct tsCall
{
    QString mcFile;
    // Counted from 1, at the start of the match: for a call spread over several lines this is the
    // line that names the settings object.
    int mnLine;
    QString mcFunction;
    // Source text as written, with quotes and QStringLiteral() still around it; literal() takes
    // the key out.
    QStringList mcArgs;
};

// The arguments of the call whose "(" is at anOpen, split at the top-level commas; empty when unbalanced.
QStringList callArgs(const QString &arText, int anOpen, int *apClose)
{
    QStringList cArgs;
    // Brackets opened inside the call and not yet closed. Only a comma at depth 0 separates
    // arguments: in ("zar", f(a, b)) the comma between a and b is at depth 1, which leaves two
    // arguments.
    int nDepth = 0;
    bool bString = false;
    int nStart = anOpen + 1;
    for (int i = anOpen + 1; i < arText.size(); ++i) {
        const QChar c = arText.at(i);
        // Inside a string, brackets and commas are plain text and must not move the depth or split
        // an argument.
        if (bString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == QLatin1Char('"'))
                bString = false;
        } else if (c == QLatin1Char('"')) {
            bString = true;
        } else if (c == QLatin1Char('(') || c == QLatin1Char('{') || c == QLatin1Char('[')) {
            ++nDepth;
        } else if (c == QLatin1Char(')') || c == QLatin1Char('}') || c == QLatin1Char(']')) {
            // A closing bracket at depth 0 is the one that matches anOpen, so the call ends here.
            if (nDepth == 0) {
                const QString cLast = arText.mid(nStart, i - nStart).trimmed();
                // An empty last part is dropped only when no argument came before it: () gives no
                // arguments, not a single empty one.
                if (!cLast.isEmpty() || !cArgs.isEmpty())
                    cArgs << cLast;
                *apClose = i;
                return cArgs;
            }
            --nDepth;
        } else if (c == QLatin1Char(',') && nDepth == 0) {
            cArgs << arText.mid(nStart, i - nStart).trimmed();
            nStart = i + 1;
        }
    }
    // apClose is left untouched here. That is how a caller tells unbalanced text from a call
    // without arguments, since both give an empty list.
    return QStringList();
}

// The text of a literal key argument ("k", QStringLiteral("k"), QLatin1String("k")); null otherwise.
QString literal(const QString &arArg)
{
    // Anchored at both ends, with no quote allowed inside the key. An argument joined from parts,
    // such as "sensor/" + cName, does not match and counts as a key made at run time.
    static const QRegularExpression cLiteral(
        QStringLiteral("^(?:(?:QStringLiteral|QLatin1String|QString)\\s*\\(\\s*)?\"([^\"]*)\"\\s*\\)?$"));
    const QRegularExpressionMatch m = cLiteral.match(arArg);
    return m.hasMatch() ? m.captured(1) : QString();
}

// Settings reads in C++ text: reads on a settings object and the helpers that read one key of the table.
QVector<tsCall> settingsCalls(const QString &arFile, const QString &arText)
{
    // The first alternative needs a settings object before the method, judged by its name or by a
    // getSettings() call; blanks and line breaks may stand around the arrow or dot. The second
    // takes the helpers, which are called bare. mcSteps.value(...) fits neither, so other
    // containers are left alone.
    static const QRegularExpression cRead(QStringLiteral(
        "(?:\\b(?:\\w*[Ss]ettings\\w*|rSet|cApp)\\b|getSettings\\(\\))\\s*(?:->|\\.)\\s*(value|groupValue|storedValue)\\s*\\("
        "|\\b(getSetting|calSetting|exposureSetting)\\s*\\("));
    QVector<tsCall> cCalls;
    for (auto it = cRead.globalMatch(arText); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        int nClose = -1;
        // The match ends just behind the opening bracket, so that bracket is one character back.
        const QStringList cArgs = callArgs(arText, m.capturedEnd() - 1, &nClose);
        // Still -1 when the brackets never close, so there are no arguments to judge.
        if (nClose < 0)
            continue;
        // Just one of the two groups is filled, depending on which alternative matched.
        const QString cFunction = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
        // A definition of a helper, not a call.
        if (arText.mid(nClose + 1, 40).trimmed().startsWith(QLatin1Char('{')) ||
            arText.mid(nClose + 1, 40).trimmed().startsWith(QLatin1String("const")))
            continue;
        cCalls.append({arFile, int(arText.left(m.capturedStart()).count(QLatin1Char('\n'))) + 1, cFunction, cArgs});
    }
    return cCalls;
}

// For a key without a section, an entry in any section is enough, because the section may come
// from a beginGroup() elsewhere that the text of the call does not show. A path with a section,
// such as "zar/port", must also be found as a whole.
bool tableHoldsKey(const QString &arPath)
{
    const QString cKey = arPath.section(QLatin1Char('/'), -1);
    for (const tsSettingSpec &rSpec : tnSettingsTable::entries())
        if (rSpec.mcKey == cKey && (!arPath.contains(QLatin1Char('/')) || tnSettingsTable::findPath(arPath)))
            return true;
    return false;
}

// What is wrong with one call, or empty.
QString problem(const tsCall &arCall)
{
    // The last two texts go into one arg() call, so a percent sign with a digit in the quoted
    // source is not taken for a place to fill.
    const QString cWhere = QStringLiteral("%1:%2 %3(%4)").arg(arCall.mcFile).arg(arCall.mnLine).arg(arCall.mcFunction,
                                                                                                   arCall.mcArgs.join(QStringLiteral(", ")));
    // groupValue() takes the section first and the key second; the others take the key first.
    const int nKeyArg = arCall.mcFunction == QLatin1String("groupValue") ? 1 : 0;
    // Too few arguments to hold a key, so there is nothing to look up.
    if (arCall.mcArgs.size() <= nKeyArg)
        return QString();
    const QString cKey = literal(arCall.mcArgs.at(nKeyArg));
    if (arCall.mcFunction == QLatin1String("storedValue")) {
        // storedValue() may bring its own default, but only for keys the table does not know: a
        // default for "numAve" is a fault, one for "hAxis" is not.
        if (arCall.mcArgs.size() > 1 && !cKey.isEmpty() && tableHoldsKey(cKey))
            return cWhere + QStringLiteral(": a key of the settings table read past it with its own default");
        return QString();
    }
    // A key made at run time is checked by the compiler: tcSettings takes no default.
    if (cKey.isEmpty())
        return QString();
    // Whatever follows the key is a default. In value("refractiveIndex", 0.0) the key is argument
    // 0 and there are two arguments, so the call is reported even though its key is in the table.
    if (arCall.mcArgs.size() > nKeyArg + 1)
        return cWhere + QStringLiteral(": read with its own default");
    if (arCall.mcFunction == QLatin1String("groupValue")) {
        const QString cGroup = literal(arCall.mcArgs.at(0));
        // With both parts literal the exact pair must be in the table; the key existing in another
        // section does not help.
        if (!cGroup.isEmpty() && !tnSettingsTable::find(cGroup, cKey))
            return cWhere + QStringLiteral(": not in the settings table");
        // The section is only known at run time, so the key alone is checked, in any section.
        if (cGroup.isEmpty() && !tableHoldsKey(cKey))
            return cWhere + QStringLiteral(": not in the settings table");
        return QString();
    }
    if (!tableHoldsKey(cKey))
        return cWhere + QStringLiteral(": not in the settings table");
    return QString();
}

// Runs the whole check on one text: settingsCalls() finds the reads, problem() judges each, and
// the messages come out in the order of the text. The fault rows and the walk over the sources
// both go through here, so the rows show that the walk can find faults.
QStringList problemsIn(const QString &arFile, const QString &arText)
{
    QStringList cProblems;
    for (const tsCall &rCall : settingsCalls(arFile, arText)) {
        const QString cProblem = problem(rCall);
        if (!cProblem.isEmpty())
            cProblems << cProblem;
    }
    return cProblems;
}
} // namespace

// Two groups of tests: one searches source text for reads that go round the table, the other
// stores values in real settings files and checks what comes back. Each test works on its own
// file, so their order does not matter.
class tst_SettingsTable : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void tableIsConsistent();
    void walkerFindsFaults_data();
    void walkerFindsFaults();
    void sourcesReadOnlyTableKeys();

    void reads_data();
    void reads();
    void storedTextReads_data();
    void storedTextReads();
    void perIndexDefaults();
    void unsetChannelsAreNoSensor();
    void unknownKeyIsNamed();
    void acceptedTellsRefusal();

private:
    // Removed with its files when the test object is destroyed.
    QTemporaryDir mcDir;
    QString mcPath;
};

// Runs before each test function and before each data row. The rows of one function share a file
// name, so the file is removed to keep a value stored by one row from reaching the next.
void tst_SettingsTable::init()
{
    QVERIFY(mcDir.isValid());
    mcPath = mcDir.filePath(QStringLiteral("%1.ini").arg(QTest::currentTestFunction()));
    QFile::remove(mcPath);
}

void tst_SettingsTable::cleanup()
{
    QFile::remove(mcPath);
}

void tst_SettingsTable::tableIsConsistent()
{
    QSet<QString> cPaths;
    for (const tsSettingSpec &rSpec : tnSettingsTable::entries()) {
        QVERIFY2(!cPaths.contains(rSpec.path()), qPrintable(rSpec.path() + QStringLiteral(" twice")));
        cPaths.insert(rSpec.path());
        // Each entry must say what it is used for: a null pointer and an empty text both fail.
        QVERIFY2(rSpec.mpUse && *rSpec.mpUse, qPrintable(rSpec.path()));
        QString cReason;
        // A default must pass the same check as a stored value; otherwise the fallback for a
        // refused value would itself be refused.
        QVERIFY2(tnSettingsTable::accepts(rSpec, rSpec.mcDefault, &cReason), qPrintable(cReason));
        // Entries without a default and those whose default depends on the array index are left
        // out of the conversion check.
        if (rSpec.mcDefault.isValid() && !rSpec.mbPerIndex)
            QVERIFY2(rSpec.mcDefault.canConvert(int(rSpec.meType)) || rSpec.meType == QMetaType::LongLong,
                     qPrintable(rSpec.path()));
        // NaN marks an open end of the range. The comparison needs both ends, since any comparison
        // with NaN is false and would fail the entry.
        if (!std::isnan(rSpec.mrMin) && !std::isnan(rSpec.mrMax))
            QVERIFY2(rSpec.mrMin <= rSpec.mrMax, qPrintable(rSpec.path()));
        // Compares addresses: the path must lead back to this very entry, not to another one that
        // also fits the path, such as an entry for a pattern of sections.
        QCOMPARE(tnSettingsTable::findPath(rSpec.path()), &rSpec);
    }
    // One range for the report precision, wherever it is used.
    const tsSettingSpec &rPrecision = tnSettingsTable::at(QStringLiteral("reportPrecision"));
    QCOMPARE(rPrecision.mrMin, 0.0);
    QCOMPARE(rPrecision.mrMax, 9.0);
    QCOMPARE(tnSettingsTable::at(QStringLiteral("refractiveIndex")).mcDefault.toDouble(), 1.33465);
    // The lens controller falls back on the same index when the stored one is unusable.
    QCOMPARE(tnSettingsTable::at(QStringLiteral("refractiveIndex")).mcDefault.toDouble(), tcQelController::cnDefaultSalineRI);
}

// An empty fault means the code must pass; otherwise it is a part of the one message expected.
void tst_SettingsTable::walkerFindsFaults_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("fault");
    QTest::newRow("table read") << "x = pSettings->value(QStringLiteral(\"refractiveIndex\")).toDouble();" << QString();
    QTest::newRow("own default") << "x = pSettings->value(QStringLiteral(\"refractiveIndex\"), 0.0).toDouble();"
                                 << "own default";
    // The arrow, the key and the default stand on different lines. groupValue() has its key at
    // position 1, so the third argument is the default.
    QTest::newRow("own default over lines") << "x = tcSettings::getSettings()\n    ->groupValue(QStringLiteral(\"zar\"),\n"
                                               "        QStringLiteral(\"gain\"), 0.0).toDouble();"
                                            << "own default";
    QTest::newRow("unknown key") << "x = apSettings->value(QLatin1String(\"noSuchKey\")).toInt();" << "not in the settings table";
    QTest::newRow("unknown in group") << "x = cSettings->groupValue(QStringLiteral(\"zar\"), QStringLiteral(\"Model\"));"
                                      << "not in the settings table";
    QTest::newRow("bypass") << "x = pSettings->storedValue(QStringLiteral(\"numAve\"), 6).toInt();" << "past it";
    QTest::newRow("other file") << "x = cSettings->storedValue(QStringLiteral(\"hAxis\"), 1).toInt();" << QString();
    QTest::newRow("helper default") << "x = getSetting(QStringLiteral(\"no_open\"), true).toBool();" << "own default";
    // The body's brace follows on the next line; the text behind the closing bracket is trimmed
    // before it is looked at, so this is still seen as a definition.
    QTest::newRow("helper definition") << "QVariant calSetting(const char *apKey)\n{" << QString();
    QTest::newRow("not settings") << "x = mcSteps.value(QStringLiteral(\"a\"), 0);" << QString();
}

void tst_SettingsTable::walkerFindsFaults()
{
    QFETCH(QString, code);
    QFETCH(QString, fault);
    const QStringList cProblems = problemsIn(QStringLiteral("x.cpp"), code);
    if (fault.isEmpty()) {
        QVERIFY2(cProblems.isEmpty(), qPrintable(cProblems.join(QLatin1Char('\n'))));
    } else {
        // Exactly one message, so a call is not reported twice for the same fault.
        QCOMPARE(cProblems.size(), 1);
        QVERIFY2(cProblems.first().contains(fault), qPrintable(cProblems.first()));
    }
}

void tst_SettingsTable::sourcesReadOnlyTableKeys()
{
    // RIZE4_TESTS_DIR has to be a string literal set by the build, since it is joined here with
    // the text beside it.
    const QString cRoot = QStringLiteral(RIZE4_TESTS_DIR "/../src");
    QStringList cProblems;
    // Counts the reads found, faulty or not. With a wrong folder or a pattern that matches
    // nothing, the list of problems would be empty too and the test would pass without having
    // checked anything.
    int nCalls = 0;
    for (QDirIterator it(cRoot, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString cPath = it.next();
        QFile cFile(cPath);
        // A source that cannot be opened fails the test instead of being passed over.
        QVERIFY2(cFile.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(cPath));
        const QString cText = QString::fromUtf8(cFile.readAll());
        // Path below the source folder, so the messages read the same wherever the tree lies.
        const QString cName = QDir(cRoot).relativeFilePath(cPath);
        nCalls += settingsCalls(cName, cText).size();
        cProblems << problemsIn(cName, cText);
    }
    // The walk sees the reads at all.
    QVERIFY2(nCalls > 200, qPrintable(QString::number(nCalls)));
    QVERIFY2(cProblems.isEmpty(), qPrintable(cProblems.join(QLatin1Char('\n'))));
}

// An invalid "stored" means that the file holds nothing for the path; an invalid "expected" means
// that the read gives no value at all. "refused" rows expect the table's default and a warning.
void tst_SettingsTable::reads_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<bool>("refused");
    QTest::newRow("absent: the table's default") << "refractiveIndex" << QVariant() << QVariant(1.33465) << false;
    QTest::newRow("stored") << "refractiveIndex" << QVariant(1.4) << QVariant(1.4) << false;
    // Both ends of the range 0 to 9 belong to it; the rows for 10 and -1 go one step beyond and
    // fall back on 3.
    QTest::newRow("lowest precision") << "reportPrecision" << QVariant(0) << QVariant(0) << false;
    QTest::newRow("highest precision") << "reportPrecision" << QVariant(9) << QVariant(9) << false;
    QTest::newRow("precision above") << "reportPrecision" << QVariant(10) << QVariant(3) << true;
    QTest::newRow("precision below") << "reportPrecision" << QVariant(-1) << QVariant(3) << true;
    QTest::newRow("precision not a number") << "reportPrecision" << QVariant("three") << QVariant(3) << true;
    QTest::newRow("precision not whole") << "reportPrecision" << QVariant(2.5) << QVariant(3) << true;
    // The value decides, not its spelling: "4.0" is a whole number and is taken as 4, while 2.5
    // above is refused rather than rounded.
    QTest::newRow("whole written with decimals") << "reportPrecision" << QVariant("4.0") << QVariant(4) << false;
    QTest::newRow("flag as text") << "Application/genPDFReport" << QVariant("true") << QVariant(true) << false;
    QTest::newRow("flag garbled") << "Application/genPDFReport" << QVariant("maybe") << QVariant(false) << true;
    QTest::newRow("text") << "zar/address" << QVariant("10.0.0.2") << QVariant("10.0.0.2") << false;
    QTest::newRow("no default") << "offCenterX" << QVariant() << QVariant() << false;
    QTest::newRow("kind's own default") << "TempCtrlVial/SetTemp" << QVariant() << QVariant(25.1) << false;
    // The numbered section is covered by a pattern in the table and has a default of 5, where
    // reportPrecision without a section has 3. A lookup by key alone would give the wrong one.
    QTest::newRow("pattern section") << "tcStripChart_7/reportPrecision" << QVariant() << QVariant(5) << false;
}

void tst_SettingsTable::reads()
{
    QFETCH(QString, path);
    QFETCH(QVariant, stored);
    QFETCH(QVariant, expected);
    QFETCH(bool, refused);
    tpSettings pSettings = tcSettings::getSettings(mcPath);
    if (stored.isValid())
        pSettings->setValue(path, stored);
    // Everything before the last slash. "Application/genPDFReport" gives "Application" and
    // "genPDFReport"; "refractiveIndex" gives an empty section and is read with value().
    const QString cGroup = path.section(QLatin1Char('/'), 0, -2);
    const QString cKey = path.section(QLatin1Char('/'), -1);
    // The refusal is reported during the read, so the message is announced before it. The test
    // fails if a refused value draws no warning.
    if (refused)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Setting \"%1\" = .* refused")
                                                                  .arg(QRegularExpression::escape(path))));
    const QVariant cValue = cGroup.isEmpty() ? pSettings->value(cKey) : pSettings->groupValue(cGroup, cKey);
    // Checked first, because an invalid value and an empty text both turn into an empty string and
    // would compare equal below.
    QCOMPARE(cValue.isValid(), expected.isValid());
    // Compared as text, since the value read may have another type than the number written in the
    // row.
    if (expected.isValid())
        QCOMPARE(cValue.toString(), expected.toString());
    // groupValue() must leave no section open, or later reads on the same object would look in the
    // wrong place.
    QCOMPARE(pSettings->group(), QString());
}

// What the file holds, as a hand edit leaves it, and what the application's readers get from it: a flag through
// toBool(), an integer through toInt() (how the readers narrow it), a number through toDouble().
void tst_SettingsTable::storedTextReads_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("read");
    QTest::addColumn<bool>("refused");
    // The quotes belong to the file's text: without them the ini format would drop the blank
    // before the value is checked.
    QTest::newRow("flag false after a blank") << "Application/startMaximized" << QByteArray("\" false\"") << "false" << false;
    QTest::newRow("flag 0 after a blank") << "Application/genPDFReport" << QByteArray("\" 0\"") << "false" << false;
    QTest::newRow("service flag 0 after a blank") << "force_lens_ok" << QByteArray("\" 0\"") << "false" << false;
    QTest::newRow("flag true before a blank") << "Application/genPDFReport" << QByteArray("\"true \"") << "true" << false;
    QTest::newRow("flag garbled") << "Application/genPDFReport" << QByteArray("yes") << "false" << true;
    QTest::newRow("flag empty") << "Application/genPDFReport" << QByteArray("") << "false" << true;
    QTest::newRow("integer after a blank") << "numAve" << QByteArray("\" 12\"") << "12" << false;
    QTest::newRow("integer in exponent form") << "numAve" << QByteArray("1e2") << "100" << false;
    QTest::newRow("integer no number") << "numAve" << QByteArray("nan") << "3" << true;
    QTest::newRow("integer empty") << "numAve" << QByteArray("") << "3" << true;
    // Fits into 64 bits but not into an int, which is what the readers use, so it is refused. The
    // limit lies between 2147483647, which is accepted, and 2147483648, which is not.
    QTest::newRow("integer largest of 64 bits") << "reportTimes" << QByteArray("9223372036854775807") << "0" << true;
    QTest::newRow("integer smallest of 64 bits") << "MIL/reportTimes" << QByteArray("-9223372036854775808") << "0" << true;
    QTest::newRow("integer beyond 64 bits") << "reportTimes" << QByteArray("99999999999999999999") << "0" << true;
    QTest::newRow("integer largest of an int") << "reportTimes" << QByteArray("2147483647") << "2147483647" << false;
    QTest::newRow("integer beyond an int") << "reportTimes" << QByteArray("2147483648") << "0" << true;
    // 4294967297 is 2^32 + 1; cut down to 32 bits it would become 1 and name a real channel. The
    // next row, -2^32 + 2, would become 2 in the same way. Both must be refused before they are
    // narrowed.
    QTest::newRow("channel wrapping to 1") << "csTempRec/ShowOnMain" << QByteArray("4294967297") << "0" << true;
    QTest::newRow("channel wrapping to 2") << "csTempRec/AirTempIndex" << QByteArray("-4294967294") << "0" << true;
    QTest::newRow("channel below 0") << "csTempRec/AirTempIndex" << QByteArray("-1") << "0" << true;
    QTest::newRow("channel") << "csTempRec/AirTempIndex" << QByteArray("2") << "2" << false;
    QTest::newRow("port beyond its range") << "zar/port" << QByteArray("65536") << "50000" << true;
    QTest::newRow("number after a blank") << "refractiveIndex" << QByteArray("\" 1.4\"") << "1.4" << false;
    // "inf" and "nan" can be read as numbers, so a check that only asks whether the text converts
    // would let them through.
    QTest::newRow("number infinite") << "refractiveIndex" << QByteArray("inf") << "1.33465" << true;
    QTest::newRow("number not a number") << "refractiveIndex" << QByteArray("nan") << "1.33465" << true;
    QTest::newRow("number beyond its range") << "Lighting/value" << QByteArray("100.5") << "40" << true;
}

void tst_SettingsTable::storedTextReads()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, stored);
    QFETCH(QString, read);
    QFETCH(bool, refused);
    const QString cGroup = path.section(QLatin1Char('/'), 0, -2);
    const QString cKey = path.section(QLatin1Char('/'), -1);
    // A file per row: objects over one path share what they read of it.
    const QString cPath = mcDir.filePath(QStringLiteral("stored-%1.ini").arg(QString::number(qHash(QTest::currentDataTag()))));
    {
        QFile cFile(cPath);
        QVERIFY(cFile.open(QIODevice::WriteOnly));
        // Written as raw bytes, because setValue() would choose its own spelling and quotes. Keys
        // without a section stand under [General] in an ini file.
        cFile.write("[" + (cGroup.isEmpty() ? QByteArray("General") : cGroup.toUtf8()) + "]\n" + cKey.toUtf8() + "=" + stored +
                    "\n");
    }
    // The warning must name both the path and the default that takes over; for zar/port with 65536
    // stored, that default is "50000".
    if (refused)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Setting \"%1\" = .* refused: .* the default \"%2\" is used")
                                                                  .arg(QRegularExpression::escape(path), QRegularExpression::escape(read))));
    tpSettings pSettings = tcSettings::getSettings(cPath);
    const QVariant cValue = cGroup.isEmpty() ? pSettings->value(cKey) : pSettings->groupValue(cGroup, cKey);
    // Each type is read as the application reads it. For integers toInt() matters: a value that
    // slipped through and was cut down to 32 bits would show up here.
    switch (tnSettingsTable::at(path).meType) {
    case QMetaType::Bool:
        QCOMPARE(cValue.toBool() ? QStringLiteral("true") : QStringLiteral("false"), read);
        break;
    case QMetaType::LongLong:
        QCOMPARE(QString::number(cValue.toInt()), read);
        break;
    default:
        QCOMPARE(QString::number(cValue.toDouble()), read);
    }
    // No group is open, so the full path is given. The verdict must agree with the read above:
    // refused there, not accepted here.
    QCOMPARE(pSettings->accepted(path), !refused);
}

void tst_SettingsTable::perIndexDefaults()
{
    tpSettings pSettings = tcSettings::getSettings(mcPath);
    pSettings->beginGroup(QStringLiteral("csTempRec"));
    // The size is given, so the array counts three entries although the first gets no value.
    pSettings->beginWriteArray(QStringLiteral("sensor"), 3);
    pSettings->setArrayIndex(1);
    pSettings->setValue(QStringLiteral("label"), QStringLiteral("Holder"));
    pSettings->setArrayIndex(2);
    // The third entry holds an offset but no label, so its label must come from the table even
    // though the entry exists.
    pSettings->setValue(QStringLiteral("offset"), 0.5);
    pSettings->endArray();
    QCOMPARE(pSettings->beginReadArray(QStringLiteral("sensor")), 3);
    QStringList cLabels;
    QList<int> cChannels;
    for (int i = 0; i < 3; ++i) {
        pSettings->setArrayIndex(i);
        cLabels << pSettings->value(QStringLiteral("label")).toString();
        cChannels << pSettings->value(QStringLiteral("channel")).toInt();
    }
    pSettings->endArray();
    // The default label counts from 1 and the default channel from 0: index 2 gives "Channel 3"
    // and channel 2. Only the stored "Holder" replaces a default.
    QCOMPARE(cLabels, (QStringList{QStringLiteral("Channel 1"), QStringLiteral("Holder"), QStringLiteral("Channel 3")}));
    QCOMPARE(cChannels, (QList<int>{0, 1, 2}));
}

void tst_SettingsTable::unsetChannelsAreNoSensor()
{
    // Channels count from 1: the lens and the air channel, unset, name no sensor.
    tpSettings pSettings = tcSettings::getSettings(mcPath);
    pSettings->beginGroup(QStringLiteral("csTempRec"));
    QVERIFY(pSettings->value(QStringLiteral("ShowOnMain")).toInt() < 1);
    QVERIFY(pSettings->value(QStringLiteral("AirTempIndex")).toInt() < 1);
    // Setting one of the two channels must not change what the other one falls back on.
    pSettings->setValue(QStringLiteral("ShowOnMain"), 3);
    QCOMPARE(pSettings->value(QStringLiteral("AirTempIndex")).toInt(), 0);
}

void tst_SettingsTable::unknownKeyIsNamed()
{
    tpSettings pSettings = tcSettings::getSettings(mcPath);
    pSettings->setValue(QStringLiteral("zar/notAKey"), 5);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("zar/notAKey.*not in the settings table")));
    // A key outside the table is reported, but its stored value is still returned.
    QCOMPARE(pSettings->groupValue(QStringLiteral("zar"), QStringLiteral("notAKey")).toInt(), 5);
}

void tst_SettingsTable::acceptedTellsRefusal()
{
    tpSettings pSettings = tcSettings::getSettings(mcPath);
    pSettings->beginGroup(QStringLiteral("camera"));
    // Nothing is stored yet, and an absent value counts as accepted: only a stored value can be
    // refused.
    QVERIFY(pSettings->accepted(QStringLiteral("exposureValue")));
    pSettings->setValue(QStringLiteral("exposureValue"), 0);
    QVERIFY(!pSettings->accepted(QStringLiteral("exposureValue")));
    pSettings->setValue(QStringLiteral("exposureValue"), 700);
    // The verdict follows the value stored now; the earlier refusal of 0 must not stick to the
    // key.
    QVERIFY(pSettings->accepted(QStringLiteral("exposureValue")));
    QCOMPARE(pSettings->value(QStringLiteral("exposureValue")).toLongLong(), 700);
}

// Needs no display: these tests use only settings, files and text.
QTEST_GUILESS_MAIN(tst_SettingsTable)
#include "tst_settingsTable.moc"
