// The settings dialog's "Instrument" tab (group "instrument" and the diameter-verification lens type
// "Diameter Verify") and its "Application" tab (group "Application").
#include "mainwindow/tcSettingsDlg.h"
#include "mainwindow/tcSettingsDlgForm.h"

#include "core/tcStoredNotes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/tcEventLog.h"
#include "core/tcPlatformData.h"

namespace
{
// The page names an unset identifier; the reports leave it empty.
QString shownInstrumentId(const QString &arStored)
{
    // writeInstrumentSettings passes the stored ID through this function too before comparing. An
    // empty stored ID thus becomes "Undefined" on both sides, and leaving the field untouched
    // neither logs a change nor stores the word "Undefined".
    return arStored.isEmpty() ? QStringLiteral("Undefined") : arStored;
}

// The markup shows as colour only in a label that accepts rich text, which framedLabel sets. %1
// takes the finished date or request text.
const QString ccDue = QStringLiteral("<span style=\"font-weight:600; color:#aa0000;\">%1</span>");

// Makes the read-only date fields. The white fill needs both the auto-fill flag and the Window
// colour of the palette, because the flag alone would paint the parent's usual background.
QLabel *framedLabel(QWidget *apParent, const char *apName)
{
    auto *pLabel = tnSettingsDlg::named<QLabel>(apParent, apName);
    pLabel->setFrameShape(QFrame::Box);
    pLabel->setAutoFillBackground(true);
    // This is a copy of the label's palette, so the changed colour has no effect until setPalette
    // hands it back.
    QPalette cPalette = pLabel->palette();
    cPalette.setColor(QPalette::Window, Qt::white);
    pLabel->setPalette(cPalette);
    // Fixed to rich text because nextDueText may return the ccDue markup, which plain text would
    // show as literal tags.
    pLabel->setTextFormat(Qt::RichText);
    return pLabel;
}

// A count of days from 1 to anMax.
QSpinBox *daysBox(QWidget *apParent, const char *apName, int anMax)
{
    auto *pBox = tnSettingsDlg::named<QSpinBox>(apParent, apName);
    // The lower bound of 1 keeps an interval from being zero, which would make a duty due at the
    // very moment it was last done.
    pBox->setRange(1, anMax);
    pBox->setSuffix(tcSettingsDlg::tr(" Day(s)"));
    return pBox;
}

// The rows of a duty done every so many days: when it was last done, the interval, the warning ahead of it
// and when it is due next.
struct tsDueRows
{
    // Plain pointers to widgets that the group box owns; the struct only carries them back to
    // buildInstrumentTab, which copies them into the form.
    QLabel *mpLast;
    QSpinBox *mpInterval, *mpWarn;
    QLabel *mpNext;
};

// apNames holds the object names in row order: last date, interval, warning, next date. It is a
// reference to an array of four, so a list of five names does not compile. Calibration and
// diameter verification both get their rows here and differ only in names and texts.
tsDueRows addDueRows(QGroupBox *apBox, QFormLayout *apForm, const char *const (&apNames)[4], int anMaxInterval,
                     const QString &arLastText, const QString &arNextText)
{
    tsDueRows r;
    r.mpLast = framedLabel(apBox, apNames[0]);
    apForm->addRow(arLastText, r.mpLast);
    r.mpInterval = daysBox(apBox, apNames[1], anMaxInterval);
    apForm->addRow(tcSettingsDlg::tr("Interval:"), r.mpInterval);
    // The warning starts with the same upper bound as the interval. The tie between the two boxes
    // is made later, by the connections in buildInstrumentTab.
    r.mpWarn = daysBox(apBox, apNames[2], anMaxInterval);
    apForm->addRow(tcSettingsDlg::tr("Warning at:"), r.mpWarn);
    r.mpNext = framedLabel(apBox, apNames[3]);
    apForm->addRow(arNextText, r.mpNext);
    return r;
}

// Gives an empty text for an invalid time, so a duty that was never done shows a blank field. The
// C locale keeps day and month names the same whatever language the user's system has.
QString shownDateTime(const QDateTime &arTime)
{
    return arTime.isValid() ? QLocale::c().toString(arTime, tnSystem::dateTimeFormat()) : QString();
}

// The next-due text: the date, in dark red once due; without a last date the request to do it.
QString nextDueText(const QDateTime &arLast, int anIntervalDays, const QString &arRequired)
{
    // Without a valid last date there is nothing to add the interval to, so the request text takes
    // the place of a date and is coloured as due.
    if (!arLast.isValid())
        return ccDue.arg(arRequired);
    // addDays keeps the time of day. Last done on 1 March at 14:00 with an interval of 30 days
    // gives 31 March at 14:00.
    const QDateTime cNext = arLast.addDays(anIntervalDays);
    const QString cText = QLocale::c().toString(cNext, tnSystem::dateFormat());
    // The comparison uses the full date and time, not only the day. In the example above the text
    // turns red at 14:00 on 31 March and not at midnight.
    return QDateTime::currentDateTime() >= cNext ? ccDue.arg(cText) : cText;
}
} // namespace

// Works in a fixed order: create the widgets, load the settings, then connect the signals. With
// the connections made last, the first load cannot mark the section as changed.
QWidget *tcSettingsDlg::buildInstrumentTab()
{
    using tnSettingsDlg::named;
    tsForm &rForm = *mpForm;
    auto *pPage = named<QWidget>(this, "tabInstrument");
    auto *pPageLayout = new QVBoxLayout(pPage);
    rForm.groupBoxInstrument = named<QGroupBox>(pPage, "groupBoxInstrument");
    rForm.groupBoxInstrument->setTitle(tr("Instrument Settings"));
    pPageLayout->addWidget(rForm.groupBoxInstrument);
    pPageLayout->addStretch(1);
    QGroupBox *pMain = rForm.groupBoxInstrument;
    auto *pMainLayout = new QVBoxLayout(pMain);
    auto *pId = new QFormLayout;
    rForm.lineEditInstrumentId = named<QLineEdit>(pMain, "lineEditInstrumentId");
    pId->addRow(tr("Instrument ID :"), rForm.lineEditInstrumentId);
    pMainLayout->addLayout(pId);
    auto *pGroups = new QHBoxLayout;
    pMainLayout->addLayout(pGroups);

    auto *pCal = named<QGroupBox>(pMain, "groupBoxCalibration");
    pCal->setTitle(tr("Calibration"));
    pGroups->addWidget(pCal);
    auto *pCalForm = new QFormLayout(pCal);
    // The names must stay in the order that addDueRows expects, because it picks each one by its
    // index.
    const tsDueRows cCal = addDueRows(pCal, pCalForm, {"labelLastCalibration", "spinBoxCalibrationInterval",
                                      "spinBoxCalibrationWarnDays", "labelNextCalDate"},
                                      99999, tr("Last Calibration:"), tr("Next Calibration Due: "));
    // From here on the other methods reach the rows through the form; cCal is only a local
    // carrier.
    rForm.labelLastCalibration = cCal.mpLast;
    rForm.spinBoxCalibrationInterval = cCal.mpInterval;
    rForm.spinBoxCalibrationWarnDays = cCal.mpWarn;
    rForm.labelNextCalDate = cCal.mpNext;

    auto *pDv = named<QGroupBox>(pMain, "groupBoxDiameterVerification");
    pDv->setTitle(tr("Diameter Verification"));
    pGroups->addWidget(pDv);
    auto *pDvForm = new QFormLayout(pDv);
    rForm.lineEditDvArtifactSN = named<QLineEdit>(pDv, "lineEditDvArtifactSN");
    pDvForm->addRow(tr("Diameter Artifact SN:"), rForm.lineEditDvArtifactSN);
    const tsDueRows cDv = addDueRows(pDv, pDvForm, {"labelLastDV", "spinBoxDVInterval", "spinBoxDVWarnDays", "labelNextDVDate"},
                                     99999, tr("Last Diameter Verification:"), tr("Next Verification Due: "));
    rForm.labelLastDV = cDv.mpLast;
    rForm.spinBoxDVInterval = cDv.mpInterval;
    rForm.spinBoxDVWarnDays = cDv.mpWarn;
    rForm.labelNextDVDate = cDv.mpNext;
    // Decimals are set before the range and before any value, because a QDoubleSpinBox rounds both
    // to its current number of decimals. With Qt's default of two, 14.12345 would be cut to 14.12.
    // pDv is captured by value and becomes the parent of each box.
    auto diameterBox = [pDv](const char *apName, double arMax, bool abMm) {
        auto *pBox = tnSettingsDlg::named<QDoubleSpinBox>(pDv, apName);
        pBox->setDecimals(5);
        pBox->setRange(0.0, arMax);
        if (abMm)
            pBox->setSuffix(QStringLiteral(" mm"));
        return pBox;
    };
    rForm.doubleSpinBoxNominalDiameter = diameterBox("doubleSpinBoxNominalDiameter", 99.99, true);
    pDvForm->addRow(tr("Nominal Diam:"), rForm.doubleSpinBoxNominalDiameter);
    rForm.doubleSpinBoxDiamterMin = diameterBox("doubleSpinBoxDiamterMin", 99.99, true);
    pDvForm->addRow(tr("Lower Limit:"), rForm.doubleSpinBoxDiamterMin);
    rForm.doubleSpinBoxDiamterMax = diameterBox("doubleSpinBoxDiamterMax", 99.99, true);
    pDvForm->addRow(tr("Upper Limit:"), rForm.doubleSpinBoxDiamterMax);
    // The coefficients are plain numbers, so they get no unit, and their range of 0 to 10 is
    // narrower than that of the diameters.
    rForm.doubleSpinBoxDiamterCoe1 = diameterBox("doubleSpinBoxDiamterCoe1", 10.0, false);
    pDvForm->addRow(tr("Diam. Coeff 1"), rForm.doubleSpinBoxDiamterCoe1);
    rForm.doubleSpinBoxDiamterCoe2 = diameterBox("doubleSpinBoxDiamterCoe2", 10.0, false);
    pDvForm->addRow(tr("Diam. Coeff 2"), rForm.doubleSpinBoxDiamterCoe2);

    // Must come after all the boxes above exist, since it fills every one of them, and before the
    // connections below.
    readInstrumentSettings(tcSettings::getSettings());

    // The slot is overloaded, and the empty qOverload picks the form without arguments. Qt lets a
    // slot take fewer arguments than the signal sends, so the same pointer serves the int, double
    // and text signals.
    auto dirty = qOverload<>(&tcSettingsDlg::slot_InstrumentInfoDirty);
    // editingFinished comes from the user pressing Enter or leaving the field, not from setText,
    // so reloading the section does not fire it. The valueChanged signals below do fire when code
    // changes a value.
    connect(rForm.lineEditInstrumentId, &QLineEdit::editingFinished, this, dirty);
    connect(rForm.lineEditDvArtifactSN, &QLineEdit::editingFinished, this, dirty);
    for (QSpinBox *pBox : {rForm.spinBoxCalibrationInterval, rForm.spinBoxCalibrationWarnDays, rForm.spinBoxDVInterval,
                           rForm.spinBoxDVWarnDays})
        connect(pBox, qOverload<int>(&QSpinBox::valueChanged), this, dirty);
    for (QDoubleSpinBox *pBox : {rForm.doubleSpinBoxDiamterMin, rForm.doubleSpinBoxDiamterMax,
                                 rForm.doubleSpinBoxNominalDiameter, rForm.doubleSpinBoxDiamterCoe1,
                                 rForm.doubleSpinBoxDiamterCoe2})
        connect(pBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this, dirty);
    // A warning longer than its interval makes no sense, so each change of the interval moves the
    // warning's maximum. Going from 30 to 10 days with a warning of 14 cuts the warning to 10, and
    // that change marks the section in its own right. The due date is then worked out again from
    // the new interval.
    connect(rForm.spinBoxCalibrationInterval, qOverload<int>(&QSpinBox::valueChanged), this, [this](int anDays) {
        mpForm->spinBoxCalibrationWarnDays->setMaximum(anDays);
        updateNextCalDate();
    });
    // The same tie for diameter verification, with its own pair of boxes and its own due date.
    connect(rForm.spinBoxDVInterval, qOverload<int>(&QSpinBox::valueChanged), this, [this](int anDays) {
        mpForm->spinBoxDVWarnDays->setMaximum(anDays);
        updateNextDVDate();
    });
    return pPage;
}

// Fills the tab from the stored values, at build time and on any later call. The two last dates
// are kept in members because the due dates must be recomputed whenever an interval is edited.
void tcSettingsDlg::readInstrumentSettings(tpSettings apSettings)
{
    tsForm &rForm = *mpForm;
    // The calibration date comes from the platform data and not from apSettings, unlike the
    // verification date further down.
    mcLastCalibration = tcPlatformData::instance()->calibrationDate();
    rForm.labelLastCalibration->setText(shownDateTime(mcLastCalibration));
    // The keys up to endGroup are relative to this group, including those handed to mpStoredNotes.
    apSettings->beginGroup(QStringLiteral("instrument"));
    rForm.lineEditInstrumentId->setText(shownInstrumentId(apSettings->value(QStringLiteral("instrumentId")).toString()));
    // The interval is loaded before its warning. Once the boxes are connected, a new interval
    // moves the warning's maximum: with 10 days on screen and 30 and 14 stored, loading the
    // interval first raises the maximum to 30 and 14 fits, while the other order would cut it to
    // 10.
    mpStoredNotes->show(rForm.spinBoxCalibrationInterval, apSettings, QStringLiteral("calIntervalDays"));
    mpStoredNotes->show(rForm.spinBoxCalibrationWarnDays, apSettings, QStringLiteral("calDueWarnDays"));
    mcLastDiamVerify = apSettings->dateTimeValue(QStringLiteral("diamVerifyDate"));
    rForm.labelLastDV->setText(shownDateTime(mcLastDiamVerify));
    // Again the interval goes ahead of its warning, for the same reason as with calibration.
    mpStoredNotes->show(rForm.spinBoxDVInterval, apSettings, QStringLiteral("diamVerifyIntervalDays"));
    rForm.lineEditDvArtifactSN->setText(apSettings->value(QStringLiteral("DiamVerifyArtifactSN")).toString());
    mpStoredNotes->show(rForm.spinBoxDVWarnDays, apSettings, QStringLiteral("diamVerifyWarnDays"));
    mpStoredNotes->show(rForm.doubleSpinBoxDiamterMin, apSettings, QStringLiteral("diamVerifyLowerBound"));
    mpStoredNotes->show(rForm.doubleSpinBoxDiamterMax, apSettings, QStringLiteral("diamVerifyUpperBound"));
    mpStoredNotes->show(rForm.doubleSpinBoxNominalDiameter, apSettings, QStringLiteral("DiamVerifyNominalMM"));
    mpStoredNotes->show(rForm.doubleSpinBoxDiamterCoe1, apSettings, QStringLiteral("DiamVerifyDiamCoeff1"));
    mpStoredNotes->show(rForm.doubleSpinBoxDiamterCoe2, apSettings, QStringLiteral("DiamVerifyDiamCoeff2"));
    apSettings->endGroup();
    // Only the two identifiers are locked outside expert mode here; this method leaves the enabled
    // state of the number boxes alone.
    rForm.lineEditInstrumentId->setEnabled(mbExpert);
    rForm.lineEditDvArtifactSN->setEnabled(mbExpert);
    // Called directly because no signal can be relied on: on the first load nothing is connected
    // yet, and later an interval that stays the same emits no change.
    updateNextCalDate();
    updateNextDVDate();
    // Has to stay last. On a reload the connected boxes report their new values as changes, and
    // this clears the mark they leave.
    mbInstrumentChanged = false;
}

// Uses the interval on screen, so the user sees the effect of an edit before it is saved.
void tcSettingsDlg::updateNextCalDate()
{
    mpForm->labelNextCalDate->setText(nextDueText(mcLastCalibration, mpForm->spinBoxCalibrationInterval->value(),
                                                  tr("System Calibration Required")));
}

// Counterpart of updateNextCalDate, based on the stored verification date and its interval box.
void tcSettingsDlg::updateNextDVDate()
{
    mpForm->labelNextDVDate->setText(
        nextDueText(mcLastDiamVerify, mpForm->spinBoxDVInterval->value(), tr("Diameter Verification Required")));
}

// Writes the fields to the group "instrument" and then builds the lens type "Diameter Verify" anew
// from the same boxes, so both places agree after a save. Identifiers and verification numbers are
// logged when they change; the day counts are stored without a log entry.
void tcSettingsDlg::writeInstrumentSettings(tpSettings apSettings)
{
    tsForm &rForm = *mpForm;
    apSettings->beginGroup(QStringLiteral("instrument"));
    const QString cOldId = shownInstrumentId(apSettings->value(QStringLiteral("instrumentId")).toString());
    const QString cNewId = rForm.lineEditInstrumentId->text();
    if (cNewId != cOldId) {
        // Passing both texts in one arg call fills the two places in a single pass. With chained
        // calls, an old ID that itself contained "%2" would be taken for a placeholder.
        tcEventLog::log(tcEventLog::InstrumentIDChanged, QStringLiteral("Instrument ID changed from %1 to %2").arg(cOldId, cNewId));
        apSettings->setValue(QStringLiteral("instrumentId"), cNewId);
    }
    apSettings->setValue(QStringLiteral("calIntervalDays"), rForm.spinBoxCalibrationInterval->value());
    apSettings->setValue(QStringLiteral("calDueWarnDays"), rForm.spinBoxCalibrationWarnDays->value());
    apSettings->setValue(QStringLiteral("diamVerifyIntervalDays"), rForm.spinBoxDVInterval->value());
    apSettings->setValue(QStringLiteral("diamVerifyWarnDays"), rForm.spinBoxDVWarnDays->value());

    // Compares, logs and stores one number. It reads and writes relative to the current group, so
    // it may be called only while "instrument" is open.
    auto number = [&](const char *apKey, int anEvent, const char *apDetail, QDoubleSpinBox *apBox) {
        // A missing or unreadable entry counts as 0. If the box also shows 0, the two are equal
        // and the key stays unwritten.
        const double rOld = apSettings->value(QLatin1String(apKey)).toDouble();
        const double rNew = apBox->value();
        // An unchanged number is neither logged nor rewritten. The comparison is relative, so tiny
        // rounding differences from storing a number as text do not pass for an edit.
        if (tnSettingsDlg::sameValue(rOld, rNew))
            return;
        tcEventLog::log(anEvent, QString::fromLatin1(apDetail).arg(rOld, 0, 'f', 3).arg(rNew, 0, 'f', 3));
        apSettings->setValue(QLatin1String(apKey), rNew);
    };
    number("diamVerifyLowerBound", tcEventLog::DiameterMinChanged, "Diameter verify min changed from %1 to %2",
           rForm.doubleSpinBoxDiamterMin);
    number("diamVerifyUpperBound", tcEventLog::DiameterMaxChanged, "Diameter verify max changed from %1 to %2",
           rForm.doubleSpinBoxDiamterMax);
    // The serial number is compared as exact text, so a change of case or an added space counts as
    // a change and is logged.
    const QString cOldSn = apSettings->value(QStringLiteral("DiamVerifyArtifactSN")).toString();
    const QString cNewSn = rForm.lineEditDvArtifactSN->text();
    if (cOldSn != cNewSn) {
        tcEventLog::log(tcEventLog::DiameterVerificationArtifactChanged,
                        QStringLiteral("Diameter Verification Artifact SN changed from %1 to %2").arg(cOldSn, cNewSn));
        apSettings->setValue(QStringLiteral("DiamVerifyArtifactSN"), cNewSn);
    }
    // The nominal diameter and both coefficients are logged under the artifact's event, and only
    // the detail text tells the entries apart.
    const int nArtifact = tcEventLog::DiameterVerificationArtifactChanged;
    number("DiamVerifyNominalMM", nArtifact, "Diameter verify Nominal diameter changed from %1 to %2",
           rForm.doubleSpinBoxNominalDiameter);
    number("DiamVerifyDiamCoeff1", nArtifact, "Diameter verify diameter coefficient 1 changed from %1 to %2",
           rForm.doubleSpinBoxDiamterCoe1);
    number("DiamVerifyDiamCoeff2", nArtifact, "Diameter verify diameter coefficient 2 changed from %1 to %2",
           rForm.doubleSpinBoxDiamterCoe2);
    apSettings->endGroup();

    // Removing the whole group first clears any leftover keys of the old lens type. It must follow
    // the endGroup above, because the name is relative: inside "instrument" it would address a
    // different group.
    apSettings->remove(QStringLiteral("Diameter Verify"));
    apSettings->beginGroup(QStringLiteral("Diameter Verify"));
    // Taken from the box whether or not the number changed, since the removal has just emptied the
    // group.
    apSettings->setValue(QStringLiteral("diameterMM"), rForm.doubleSpinBoxNominalDiameter->value());
    // arg with %1 writes numbers with a decimal point in every locale, so the comma can only be
    // the separator. Coefficients 0.5 and 1 give "0.5,1".
    apSettings->setValue(QStringLiteral("Diameter Coeffs"), QStringLiteral("%1,%2")
                                                                .arg(rForm.doubleSpinBoxDiamterCoe1->value())
                                                                .arg(rForm.doubleSpinBoxDiamterCoe2->value()));
    // These entries have no fields on the tab; each gets the same fixed pair, in the two-number
    // form used for the diameter.
    for (const char *pKey : {"Sag Coeffs", "CT Coeffs", "PSag OOR Coeffs"})
        apSettings->setValue(QLatin1String(pKey), QStringLiteral("0,1"));
    apSettings->beginWriteArray(QStringLiteral("coeff"), 4);
    for (int i = 0; i < 4; ++i) {
        // The index must be set before each value; otherwise the four zeros would not go to four
        // separate entries.
        apSettings->setArrayIndex(i);
        apSettings->setValue(QStringLiteral("value"), 0);
    }
    // Array and group are closed in the reverse order of opening.
    apSettings->endArray();
    apSettings->endGroup();
}

// Follows the same order as the instrument tab, create, load, connect, but makes the connections
// only in expert mode.
QWidget *tcSettingsDlg::buildAppTab()
{
    using tnSettingsDlg::named;
    tsForm &rForm = *mpForm;
    rForm.tabApp = named<QWidget>(this, "tabApp");
    auto *pPageLayout = new QVBoxLayout(rForm.tabApp);
    auto *pGroup = named<QGroupBox>(rForm.tabApp, "groupBoxAppSettings");
    pGroup->setTitle(tr("Application Settings"));
    pPageLayout->addWidget(pGroup);
    pPageLayout->addStretch(1);
    auto *pForm = new QFormLayout(pGroup);
    // Adds a check box as a row of its own across both columns, since its text already serves as
    // the label.
    auto check = [pGroup, pForm](const char *apName, const QString &arText) {
        auto *pBox = tnSettingsDlg::named<QCheckBox>(pGroup, apName);
        pBox->setText(arText);
        pForm->addRow(pBox);
        return pBox;
    };
    rForm.checkBoxStartMaximized = check("checkBoxStartMaximized", tr("Start maximized"));
    rForm.checkBoxPDF = check("checkBoxPDF", tr("Generate PDF reports"));
    rForm.checkBoxAlwaysFitImage = check("checkBoxAlwaysFitImage", tr("Always fit image to view"));
    rForm.checkBoxAlwaysFitImage->setToolTip(
        tr("When Checked, the program will resize the image to fit the view whenever the window is resized"));
    rForm.checkBoxAlwaysShowTabs = check("checkBoxAlwaysShowTabs", tr("Show tabs to non-expert users"));
    rForm.lineEditDelimiter = named<QLineEdit>(pGroup, "lineEditDelimiter");
    // The limit also applies to text set by code, so a longer stored delimiter appears cut to ten
    // characters.
    rForm.lineEditDelimiter->setMaxLength(10);
    rForm.lineEditDelimiter->setPlaceholderText(QStringLiteral("<CR>"));
    rForm.lineEditDelimiter->setToolTip(tr("Character used between successive values in table<br>i.e. multiple diameters"));
    pForm->addRow(tr("Multi-value ttem Delimiter"), rForm.lineEditDelimiter);
    rForm.lineEditListSeparator = named<QLineEdit>(pGroup, "lineEditListSeparator");
    rForm.lineEditListSeparator->setMaxLength(10);
    rForm.lineEditListSeparator->setToolTip(tr("<html><head/><body><p>Override Locale list separator value (usually "
                                               "&quot;,&quot; or &quot;;&quot;)</p></body></html>"));
    pForm->addRow(tr("Report/Locale list separator"), rForm.lineEditListSeparator);
    rForm.comboBoxReportFormat = named<QComboBox>(pGroup, "comboBoxReportFormat");
    pForm->addRow(tr("Report Format:"), rForm.comboBoxReportFormat);
    rForm.lineEditAppGroup = named<QLineEdit>(pGroup, "lineEditAppGroup");
    pForm->addRow(tr("Application Group:"), rForm.lineEditAppGroup);
    rForm.lineEditExpertGroup = named<QLineEdit>(pGroup, "lineEditExpertGroup");
    pForm->addRow(tr("Expert User Group:"), rForm.lineEditExpertGroup);

    // The entries must exist before readAppSettings runs, because setCurrentText on a list that
    // cannot be edited selects only an entry it finds.
    rForm.comboBoxReportFormat->addItems({QStringLiteral("RIZe4"), QStringLiteral("Legacy")});
    // The list separator of the configured locale: ";" where the decimal point is a comma, else ",". This
    // platform has no per-locale list separator of its own to ask.
    const QString cLang = tcSettings::getSettings()->value(QStringLiteral("LANG")).toString();
    // An unknown or empty name falls back to a default locale instead of failing, so a separator
    // is found in any case. "de_DE" has a decimal comma and gives ";", "en_US" has a point and
    // gives ",".
    const QLocale cLocale(cLang.left(31));
    // Only a hint in the empty field; it is not part of the text and so is not saved.
    rForm.lineEditListSeparator->setPlaceholderText(cLocale.decimalPoint() == QLatin1Char(',') ? QStringLiteral(";")
                                                                                                : QStringLiteral(","));
    readAppSettings(tcSettings::getSettings());

    // Without expert mode the tab is read-only and its section is never written.
    if (mbExpert) {
        auto dirty = qOverload<>(&tcSettingsDlg::slot_AppSettingsDirty);
        // clicked reports the user's action only. setChecked in readAppSettings does not emit it,
        // so a reload leaves the section unmarked.
        for (QCheckBox *pBox : {rForm.checkBoxStartMaximized, rForm.checkBoxPDF, rForm.checkBoxAlwaysFitImage,
                                rForm.checkBoxAlwaysShowTabs})
            connect(pBox, &QCheckBox::clicked, this, dirty);
        for (QLineEdit *pEdit : {rForm.lineEditAppGroup, rForm.lineEditExpertGroup, rForm.lineEditDelimiter,
                                 rForm.lineEditListSeparator})
            connect(pEdit, &QLineEdit::editingFinished, this, dirty);
        connect(rForm.comboBoxReportFormat, qOverload<int>(&QComboBox::currentIndexChanged), this, dirty);
    }
    // Disabling the page disables all its children, so the single fields need no switch of their
    // own.
    rForm.tabApp->setEnabled(mbExpert);
    return rForm.tabApp;
}

void tcSettingsDlg::readAppSettings(tpSettings apSettings)
{
    tsForm &rForm = *mpForm;
    apSettings->beginGroup(QStringLiteral("Application"));
    // A missing key reads as false, so a box without a stored value is shown unchecked.
    rForm.checkBoxStartMaximized->setChecked(apSettings->value(QStringLiteral("startMaximized")).toBool());
    rForm.checkBoxPDF->setChecked(apSettings->value(QStringLiteral("genPDFReport")).toBool());
    rForm.checkBoxAlwaysFitImage->setChecked(apSettings->value(QStringLiteral("alwaysFitImage")).toBool());
    rForm.checkBoxAlwaysShowTabs->setChecked(apSettings->value(QStringLiteral("alwaysShowTabs")).toBool());
    rForm.lineEditAppGroup->setText(apSettings->value(QStringLiteral("applicationGroup")).toString());
    rForm.lineEditExpertGroup->setText(apSettings->value(QStringLiteral("expertGroup")).toString());
    rForm.lineEditDelimiter->setText(apSettings->value(QStringLiteral("delimiterText")).toString());
    rForm.lineEditListSeparator->setText(apSettings->value(QStringLiteral("listSeparator")).toString());
    apSettings->endGroup();
    // The stored format is not read: the box shows "Legacy" and is locked even in expert mode.
    // writeAppSettings later stores this text.
    rForm.comboBoxReportFormat->setCurrentText(QStringLiteral("Legacy"));
    rForm.comboBoxReportFormat->setEnabled(false);
    // Cleared at the end because selecting the report format above can emit a change once the box
    // is connected.
    mbAppChanged = false;
}

// Stores the fields as they stand, without comparing them to the old values and without log
// entries.
void tcSettingsDlg::writeAppSettings(tpSettings apSettings)
{
    tsForm &rForm = *mpForm;
    apSettings->beginGroup(QStringLiteral("Application"));
    apSettings->setValue(QStringLiteral("startMaximized"), rForm.checkBoxStartMaximized->isChecked());
    apSettings->setValue(QStringLiteral("genPDFReport"), rForm.checkBoxPDF->isChecked());
    apSettings->setValue(QStringLiteral("alwaysFitImage"), rForm.checkBoxAlwaysFitImage->isChecked());
    apSettings->setValue(QStringLiteral("alwaysShowTabs"), rForm.checkBoxAlwaysShowTabs->isChecked());
    apSettings->setValue(QStringLiteral("applicationGroup"), rForm.lineEditAppGroup->text());
    apSettings->setValue(QStringLiteral("expertGroup"), rForm.lineEditExpertGroup->text());
    apSettings->setValue(QStringLiteral("delimiterText"), rForm.lineEditDelimiter->text());
    // An empty field does not erase the stored separator; the old entry stays in force.
    if (!rForm.lineEditListSeparator->text().isEmpty())
        apSettings->setValue(QStringLiteral("listSeparator"), rForm.lineEditListSeparator->text());
    apSettings->setValue(QStringLiteral("reportFormat"), rForm.comboBoxReportFormat->currentText());
    apSettings->endGroup();
}
