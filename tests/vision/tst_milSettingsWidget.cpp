/*
 * Drives a settings page through its own buttons and edits, then checks the outcome in the page
 * and, where a test saves, in the ini file. Before each test the same small file is written
 * afresh, and each test builds its own page on it. Boxes raised by the page go to one shared
 * presenter, so a test picks the answer before the action that asks.
 */
#include <QtTest>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "core/tcSettings.h"
#include "core/tnMessageBoxes.h"
#include "vision/tcMilSettingsWidget.h"

// Answers every box with a fixed button and remembers its text.
class tcAnswer : public tnSystem::tcMessageBoxPresenter
{
public:
    // Keeps its value from test to test, as init() clears just the texts; set it before an action
    // that may ask.
    QMessageBox::StandardButton meAnswer = QMessageBox::Cancel;
    QStringList mcTexts;
    void present(QMessageBox &arBox) override
    {
        mcTexts << arBox.text();
        const QMessageBox::StandardButton eAnswer = meAnswer;
        // Queued before exec(), which blocks: the click runs inside the box's own event loop. The
        // answer must be a button the box offers.
        QTimer::singleShot(0, &arBox, [&arBox, eAnswer]() { arBox.button(eAnswer)->click(); });
        arBox.exec();
    }
};

// The MIL settings page against its settings file, read back independently.
class tst_milSettingsWidget : public QObject
{
    Q_OBJECT
    QTemporaryDir mcDir;
    std::shared_ptr<tcAnswer> mpAnswer = std::make_shared<tcAnswer>();

    QString ini() const { return mcDir.filePath("qel.ini"); }
    static QPushButton *button(tcMilSettingsWidget &w, const QString &arText)
    {
        for (QPushButton *p : w.findChildren<QPushButton *>())
            if (p->text() == arText)
                return p;
        return nullptr;
    }
    static QLineEdit *edit(tcMilSettingsWidget &w, const QString &arKey)
    {
        // The property holds no set number, so a plain key also finds the edit while a diameter is
        // shown.
        for (QLineEdit *p : w.findChildren<QLineEdit *>())
            if (p->property("key").toString() == "MIL/" + arKey)
                return p;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        tcSettings::setApplicationSettingsPath(ini());
        tnSystem::setMessageBoxPresenter(mpAnswer);
    }

    void init()
    {
        // Drops what an earlier test stored, such as an array size of 5.
        QFile::remove(ini());
        QSettings s(ini(), QSettings::IniFormat);
        s.setValue("MIL/M_SMOOTHNESS", 0.5);
        // QSettings array layout: elements count from 1, so size 2 covers diameters/1 and
        // diameters/2.
        s.setValue("MIL/diameters/size", 2);
        s.setValue("MIL/diameters/1/DesiredNumEdgePoints", 90);
        s.setValue("MIL/diameters/2/EdgeFilterNumIterations", 2);
        s.sync();
        mpAnswer->mcTexts.clear();
    }

    void buttonsFollowTheStoredSets()
    {
        tcMilSettingsWidget w;
        QCOMPARE(w.windowTitle(), QString("MIL Settings"));
        for (int i = 1; i <= 5; ++i)
            QCOMPARE(button(w, QString("D %1").arg(i))->isEnabled(), i <= 2);
        // -1 is the global set; diameters count from 0, so "D 2" is set 1 but element 2 in the
        // file.
        QCOMPARE(w.currentSet(), -1);
        QVERIFY(edit(w, "M_SMOOTHNESS"));
        QCOMPARE(edit(w, "M_SMOOTHNESS")->text(), QString("0.5"));
    }

    void editedSetIsSavedInItsElement()
    {
        {
            tcMilSettingsWidget w;
            button(w, "D 2")->click();
            QCOMPARE(w.currentSet(), 1);
            QLineEdit *e = edit(w, "EdgeFilterNumIterations");
            QVERIFY(e);
            e->setText("4");
            // setText() does not emit this signal, so the test sends it as if the user had left
            // the field.
            emit e->editingFinished();
            QVERIFY(w.isDirty());
            // Switching away asks; Cancel keeps the set and its edit.
            mpAnswer->meAnswer = QMessageBox::Cancel;
            button(w, "Global")->click();
            QCOMPARE(w.currentSet(), 1);
            // value(0) gives an empty string if no box appeared, so the comparison fails instead
            // of reading out of range.
            QCOMPARE(mpAnswer->mcTexts.value(0), QString("You have made changes to settings for diameter 2... save?"));
            mpAnswer->meAnswer = QMessageBox::Yes;
            button(w, "Global")->click();
            QCOMPARE(w.currentSet(), -1);
        }
        QSettings s(ini(), QSettings::IniFormat);
        QCOMPARE(s.value("MIL/diameters/2/EdgeFilterNumIterations").toString(), QString("4"));
        QCOMPARE(s.value("MIL/diameters/size").toInt(), 2);
        QCOMPARE(s.value("MIL/diameters/1/DesiredNumEdgePoints").toInt(), 90);
    }

    void copyToDiameters_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("size");
        QTest::newRow("diameter 3") << 3 << 3;
        // Grows the size from 2 straight to 5.
        QTest::newRow("diameter 5: the array reaches it") << 5 << 5;
    }

    void copyToDiameters()
    {
        QFETCH(int, target);
        QFETCH(int, size);
        {
            tcMilSettingsWidget w;
            // No diameter is selected, so the global 0.5 is what arrives in the target element.
            w.copyTo(target);
            QVERIFY(button(w, QString("D %1").arg(target))->isEnabled());
        }
        QSettings s(ini(), QSettings::IniFormat);
        QCOMPARE(s.value("MIL/diameters/size").toInt(), size);
        QCOMPARE(s.value(QString("MIL/diameters/%1/M_SMOOTHNESS").arg(target)).toString(), QString("0.5"));
    }

    void closeWithUnsavedEditsCanBeRefused()
    {
        tcMilSettingsWidget w;
        w.show();
        QLineEdit *e = edit(w, "M_SMOOTHNESS");
        e->setText("0.7");
        emit e->editingFinished();
        mpAnswer->meAnswer = QMessageBox::Cancel;
        // close() returns false when the widget ignores the close event.
        QVERIFY(!w.close());
        QVERIFY(w.isVisible());
        mpAnswer->meAnswer = QMessageBox::No;
        QVERIFY(w.close());
    }
};

QTEST_MAIN(tst_milSettingsWidget)
#include "tst_milSettingsWidget.moc"
