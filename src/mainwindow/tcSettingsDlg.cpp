// The settings dialog's frame: tabs and embedded device pages, the change bookkeeping, the apply and close
// flow, and the screenshot of all tabs. The sections live in tcSettingsDlg<Section>.cpp.
#include "mainwindow/tcSettingsDlg.h"
#include "mainwindow/tcSettingsDlgForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QDebug>
#include <QFileDialog>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "camera/tcCameraSettings.h"
#include "camera/tcDeviceRegistry.h"
#include "vision/tcCameraCalSettings.h"
#include "core/tcPasswordStore.h"
#include "core/tcStoredNotes.h"
#include "core/tnMessageBoxes.h"
#include "devices/tcLightingWidget.h"
#include "devices/tcTempCtrlWidget.h"
#include "stage/tcXYCtrlWidget.h"

// Compares with a relative tolerance of one part in 10^12, so rounding noise does not count as an
// edit. For 100 and 100.0001 the scaled difference is about 1e8, far above 100, so they differ. If
// one value is 0 the limit is 0 and only another 0 matches; NaN matches nothing.
bool tnSettingsDlg::sameValue(double arA, double arB)
{
    return std::fabs(arA - arB) * 1e12 <= std::min(std::fabs(arA), std::fabs(arB));
}

// Builds the whole dialog in one pass: folder rows, tabs, button row, then the connections and the
// expert restrictions. The archive object is created first, before any page exists, so that it can
// take the settings file as the dialog found it. Pages are loaded here, and the change flags must
// be false again when the constructor ends, or closing would ask about edits nobody made.
tcSettingsDlg::tcSettingsDlg(bool abExpert, QWidget *apParent)
    : QDialog(apParent), tcDebugSource("tcSettingsDlg"), mpArchive(std::make_unique<tcSettingsArchive>()),
      mpForm(std::make_unique<tsForm>()), mbExpert(abExpert),
      mpStoredNotes(new tcStoredNotes(this))
{
    using tnSettingsDlg::named;
    setObjectName(QStringLiteral("tcSettingsDlg"));
    setDebugLevel(1);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(989, 644);

    tsForm &rForm = *mpForm;
    auto *pLayout = new QVBoxLayout(this);
    pLayout->addWidget(buildFolderRows());
    rForm.tabWidget = named<QTabWidget>(this, "tabWidget");
    pLayout->addWidget(rForm.tabWidget, 1);
    auto *pButtons = new QHBoxLayout;
    rForm.toolButtonScreen = named<QToolButton>(this, "toolButtonScreen");
    rForm.pushButtonClose = named<QPushButton>(this, "pushButtonClose");
    rForm.pushButtonClose->setText(tr("Close"));
    pButtons->addWidget(rForm.toolButtonScreen);
    auto *pPassword = named<QPushButton>(this, "pushButtonPassword");
    pPassword->setText(tr("Change Password..."));
    // Buttons in a QDialog are auto-default, so Enter in a field could otherwise open the password
    // change.
    pPassword->setAutoDefault(false);
    connect(pPassword, &QPushButton::clicked, this, [this]() {
        QString cError;
        // A false result with an empty error text shows nothing. The text is escaped so that
        // characters such as < appear as typed and are not read as markup.
        if (!tcPasswordStore::changePassword(this, cError) && !cError.isEmpty())
            tnSystem::warningDialog(cError.toHtmlEscaped());
    });
    pButtons->addWidget(pPassword);
    rForm.labelStoredNotice = named<QLabel>(this, "labelStoredNotice");
    rForm.labelStoredNotice->setWordWrap(true);
    // Notes may quote stored values, so they are shown literally and never interpreted as rich
    // text.
    rForm.labelStoredNotice->setTextFormat(Qt::PlainText);
    tnSystem::setStatusPalette(rForm.labelStoredNotice, 2);
    // Stays hidden until showStoredNotice() finds at least one note.
    rForm.labelStoredNotice->hide();
    pButtons->addWidget(rForm.labelStoredNotice, 1);
    pButtons->addStretch(1);
    pButtons->addWidget(rForm.pushButtonClose);
    pLayout->addLayout(pButtons);

    tcDeviceRegistry *pRegistry = tcDeviceRegistry::instance();
    rForm.tabWidget->addTab(buildZarTab(), tr("ZAR"));
    rForm.tabWidget->addTab(buildTempRecTab(), tr("Temp Recorder"));

    mpXYPage = new tcXYCtrlWidget(pRegistry->xyCtrl(), mbExpert, rForm.tabWidget);
    mpXYPage->setWindowFlags(Qt::Widget); // a dialog class, embedded here as a page
    rForm.tabWidget->addTab(mpXYPage, tr("XY Axis Controller"));

    mpTempCtrlPage = new tcTempCtrlWidget(pRegistry->tempCtrl1(), mbExpert, rForm.tabWidget);
    rForm.tabWidget->addTab(mpTempCtrlPage, tnSystem::tempCtrlTypeNames().value(tnSystem::eTempCtrlLensHolder));

    mpCameraPage = new tcCameraSettings(pRegistry->camera(), mbExpert ? 1 : 0, rForm.tabWidget);
    // Connected before the page loads, so loading may raise the flag; that is why it is cleared
    // again below.
    connect(mpCameraPage, &tcSettingsWidget::dirty, this, qOverload<bool>(&tcSettingsDlg::slot_CamSettingsDirty));
    rForm.tabWidget->addTab(mpCameraPage, tr("Camera"));
    mpCameraPage->loadSettings(tcSettings::getSettings());
    mpCameraPage->setEnabled(mbExpert);
    mbCamChanged = false; // loading is no edit

    // The calibration target's page, beside the camera's; it is saved with the camera section.
    mpCameraCalPage = new tcCameraCalSettings(rForm.tabWidget);
    mpCameraCalPage->showButtons(false);
    // Loaded before its dirty signal is connected, so here loading cannot mark the section as
    // changed and no reset is needed.
    mpCameraCalPage->loadSettings(tcSettings::getSettings());
    mpCameraCalPage->setEditable(mbExpert);
    connect(mpCameraCalPage, &tcSettingsWidget::dirty, this, [this](bool abDirty) { mbCamCalChanged = abDirty; });
    rForm.tabWidget->addTab(mpCameraCalPage, tr("Camera Calibration"));

    mpLightingPage = new tcLightingWidget(pRegistry->lighting(), mbExpert, rForm.tabWidget);
    rForm.tabWidget->addTab(mpLightingPage, tr("Lighting"));

    // Built ahead of the Measurement page but added after it: the tab order follows the addTab()
    // calls, not the order of building.
    QWidget *pInstrument = buildInstrumentTab();
    rForm.tabWidget->addTab(buildMeasurementTab(), tr("Measurement"));
    rForm.tabWidget->addTab(pInstrument, tr("Instrument"));
    rForm.tabWidget->addTab(buildAppTab(), tr("Application"));
    rForm.tabWidget->setCurrentIndex(0);
    // The pages have loaded their settings by now, and notes made on the way were not announced to
    // this dialog. The direct call after the loop picks those up; later changes arrive by signal.
    for (tcStoredNotes *pNotes : {mpStoredNotes, mpTempCtrlPage->storedNotes(), mpCameraPage->storedNotes(),
                                  mpCameraCalPage->storedNotes(), mpLightingPage->storedNotes()})
        connect(pNotes, &tcStoredNotes::changed, this, &tcSettingsDlg::showStoredNotice);
    showStoredNotice();
    // Wide enough for every tab's title: none is cut behind the scroll arrows.
    resize(std::max(width(), rForm.tabWidget->tabBar()->sizeHint().width() + 2 * pLayout->contentsMargins().left() + 8),
           height());

    setWindowTitle(tr("Settings - %1").arg(tcSettings::getSettings()->fileName()));
    connect(rForm.pushButtonClose, &QPushButton::clicked, this, &tcSettingsDlg::slot_pushButtonClose_clicked);

    // Outside expert mode these groups stay readable but cannot be edited. The device pages are
    // told the mode separately, through their constructors or their own enable calls.
    for (QWidget *pGroup : {static_cast<QWidget *>(rForm.groupBox_folders), static_cast<QWidget *>(rForm.groupBoxZAR),
                            static_cast<QWidget *>(rForm.groupBoxTEMP), static_cast<QWidget *>(rForm.groupBoxMeasurement),
                            static_cast<QWidget *>(rForm.groupBoxInstrument)})
        pGroup->setEnabled(mbExpert);
    // The screenshot action exists only in expert mode; otherwise its button would have no action,
    // so it is hidden.
    if (mbExpert) {
        auto *pShot = new QAction(style()->standardIcon(QStyle::SP_DialogSaveButton), QString(), this);
        pShot->setObjectName(QStringLiteral("actionScreenShotAllTabs"));
        pShot->setToolTip(tr("Save an image of all settings tabs to disk"));
        connect(pShot, &QAction::triggered, this, &tcSettingsDlg::screenShotAllTabs);
        rForm.toolButtonScreen->setDefaultAction(pShot);
    } else {
        rForm.toolButtonScreen->hide();
    }
}

// Defined here because tsForm is only declared in the class header, and the unique_ptr needs the
// complete type to delete it.
tcSettingsDlg::~tcSettingsDlg() = default;

// Rebuilds the notice from scratch out of the dialog's own notes and those of four device pages,
// so it can be called at any time and in any order. Each note gets its own line, and with no notes
// the label disappears. A further page with stored notes has to be added here and to the
// connections in the constructor.
void tcSettingsDlg::showStoredNotice()
{
    QStringList cNotes = mpStoredNotes->texts();
    for (tcSettingsWidget *pPage : std::initializer_list<tcSettingsWidget *>{mpTempCtrlPage, mpCameraPage, mpCameraCalPage,
                                                                             mpLightingPage})
        cNotes += pPage->storedNotes()->texts();
    mpForm->labelStoredNotice->setText(cNotes.join(QLatin1Char('\n')));
    mpForm->labelStoredNotice->setVisible(!cNotes.isEmpty());
}

// Looks only at the flags kept in this class. The stage, temperature controller and lighting pages
// keep their own, so an edit on the Lighting page alone gives false here while changedSections()
// lists "Lighting".
bool tcSettingsDlg::hasChanges() const
{
    return mbLensFileChanged || mbZarChanged || mbTempRecChanged || mbCamChanged || mbCamCalChanged ||
           mbMeasurementChanged || mbInstrumentChanged || mbAppChanged;
}

bool tcSettingsDlg::selectSection(const QString &arName)
{
    QTabWidget *pTabs = mpForm->tabWidget;
    for (int n = 0; n < pTabs->count(); ++n) {
        const QString cTitle = pTabs->tabText(n);
        // The match is exact and against the title as displayed, with or without the suffix, so
        // both "Camera" and "Camera Settings" open the Camera tab. With no match the current tab
        // stays.
        if (arName == cTitle || arName == cTitle + QStringLiteral(" Settings")) {
            pTabs->setCurrentIndex(n);
            return true;
        }
    }
    return false;
}

// Collects the names for the question and the log, in the order applyChanges() writes the
// sections. It reads the dialog's flags as well as those of the embedded pages, so a new section
// needs an entry here too, or it would be written without being named in the question.
QStringList tcSettingsDlg::changedSections() const
{
    QStringList cList;
    auto add = [&cList](bool abChanged, const char *apName) {
        if (abChanged)
            cList << QLatin1String(apName);
    };
    add(mbLensFileChanged, "Lens File Path");
    add(mbZarChanged, "ZAR");
    add(mbTempRecChanged, "Temp Recorder");
    add(mpXYPage->mbChanged, "XY Axis Controller");
    add(mbCamChanged, "Camera");
    add(mbCamCalChanged, "Camera Calibration");
    add(mpTempCtrlPage->mbChanged, "Lens Holder TEC");
    add(mpLightingPage->mbDirty, "Lighting");
    add(mbInstrumentChanged, "Instrument");
    add(mbMeasurementChanged, "Measurement");
    add(mbAppChanged, "Application");
    return cList;
}

// Asks once, then writes each changed section and emits its signal before going on to the next.
// With no changes it skips the question and the sections but still syncs, finishes the archive and
// accepts. The return value tells whether the dialog is finished, not whether anything was saved:
// discarding returns true too.
bool tcSettingsDlg::applyChanges()
{
    const QStringList cSections = changedSections();
    tpSettings pSettings = tcSettings::getSettings();
    if (!cSections.isEmpty()) {
        QString cText = tr("You have made <b>persistent</b> changes to the following system settings:<br>");
        for (const QString &cName : cSections)
            cText += QStringLiteral("%1 %2<br>").arg(QChar(0x2022), cName);
        cText += tr("If you are not sure if these changes are valid and intended, click \"No\" to discard them and "
                    "close this dialog or \"Cancel\" to go back and review the settings.<br>If you are satisfied "
                    "with the changes, click \"Yes\" to apply the settings.");
        switch (tnSystem::yesNoCancelDialog(cText, QMessageBox::Cancel)) {
        case QMessageBox::Yes:
            break;
        // Nothing has been written yet, so discarding only means closing; the edits vanish with
        // the widgets.
        case QMessageBox::No:
            DBGLINE(1) << "Changes discarded:" << cSections;
            reject();
            return true;
        // Cancel and any other answer keep the dialog open with its edits and flags untouched.
        default:
            return false;
        }
    }

    DBGLINE(1) << "Applying" << cSections;
    // Each signal follows its section's write, so a receiver finds the new values in the settings
    // object. The file is synced only after the last section, so a directly connected receiver
    // must not read it from disk.
    if (mbLensFileChanged) {
        pSettings->setValue(QStringLiteral("lensesFile"), mpForm->lineEditLensFile->text());
        emit sig_loadLensTypes();
    }
    if (mbZarChanged) {
        writeZarSettings(pSettings);
        emit sig_zarSettingsChanged();
    }
    if (mbTempRecChanged) {
        writeTempRecSettings(pSettings);
        emit sig_TempRecSettingsChanged();
    }
    // The stage, temperature controller and lighting pages hold their own change flag and write
    // themselves, without being given the settings object.
    if (mpXYPage->mbChanged) {
        mpXYPage->writeSettings();
        emit sig_xySettingsChanged();
    }
    // Both camera pages share one signal, so editing both announces the camera settings once,
    // after both are stored.
    if (mbCamChanged || mbCamCalChanged) {
        if (mbCamChanged)
            mpCameraPage->saveSettings(pSettings);
        if (mbCamCalChanged)
            mpCameraCalPage->saveSettings(pSettings);
        emit sig_camSettingsChanged();
    }
    if (mpTempCtrlPage->mbChanged) {
        mpTempCtrlPage->writeSettings();
        emit sig_tempCtrlSettingsChanged(mpTempCtrlPage->kind());
    }
    if (mpLightingPage->mbDirty) {
        mpLightingPage->writeSettings();
        emit sig_lightSettingsChanged();
    }
    if (mbInstrumentChanged) {
        writeInstrumentSettings(pSettings);
        emit sig_instSettingsChanged();
    }
    if (mbMeasurementChanged) {
        writeMeasurementSettings(pSettings);
        emit sig_measurementSettingsChanged();
    }
    if (mbAppChanged) {
        writeAppSettings(pSettings);
        emit sig_appSettingsChanged();
    }

    // The file is replaced atomically; when that fails the previous file stays as it was.
    pSettings->sync();
    // Taken straight after sync(), before the archive step and its possible dialog, so it
    // describes this write.
    const bool bWriteFailed = pSettings->status() != QSettings::NoError;
    if (!mpArchive->finish())
        tnSystem::warningDialog(tr("Unable to create backup settings file [check log for details]"));
    if (bWriteFailed)
        tnSystem::warningDialog(tr("There was an error trying to save settings to file\n%1").arg(pSettings->fileName()));
    // Reached after a failed backup or write as well: the operator is warned, and the dialog still
    // closes as accepted.
    accept();
    return true;
}

void tcSettingsDlg::closeEvent(QCloseEvent *apEvent)
{
    // Closing the window takes the same path as the Close button. Only Cancel gives false, and
    // ignoring the event then keeps the window open.
    if (!applyChanges()) {
        apEvent->ignore();
        return;
    }
    QDialog::closeEvent(apEvent);
}

void tcSettingsDlg::slot_pushButtonClose_clicked()
{
    // The result is not needed: applyChanges() accepts or rejects the dialog itself, and after
    // Cancel it simply stays open.
    applyChanges();
}

// Stacks the folder rows and every tab page in one column, measuring first and painting second.
// The width is the widest part and the height is the sum: folder rows of 900 x 80 and two pages of
// 900 x 500 give 900 x 1080, with the pages starting at 80 and 580. Both loops must visit the same
// pages, or the parts would not fit the image.
QImage tcSettingsDlg::allTabsImage()
{
    QWidget *pFolders = mpForm->groupBox_folders;
    QTabWidget *pTabs = mpForm->tabWidget;
    int nWidth = pFolders->width();
    int nHeight = pFolders->height();
    for (int i = 0; i < pTabs->count(); ++i) {
        nWidth = std::max(nWidth, pTabs->widget(i)->width());
        nHeight += pTabs->widget(i)->height();
    }
    // At least 1 x 1, because a QImage without area is null and cannot be painted on.
    QImage cImage(std::max(nWidth, 1), std::max(nHeight, 1), QImage::Format_ARGB32);
    // Fills the strip beside pages narrower than the widest one, which would otherwise hold
    // undefined pixels.
    cImage.fill(palette().color(QPalette::Window));
    QPainter cPainter(&cImage);
    cPainter.drawPixmap(0, 0, pFolders->grab());
    int nTop = pFolders->height();
    for (int i = 0; i < pTabs->count(); ++i) {
        QWidget *pPage = pTabs->widget(i);
        // grab() renders a widget even while it is hidden, so the pages do not have to be brought
        // to the front.
        cPainter.drawPixmap(0, nTop, pPage->grab());
        nTop += pPage->height();
    }
    return cImage;
}

void tcSettingsDlg::screenShotAllTabs()
{
    // Taken before the file dialog opens, so the image shows the tabs as they were when the action
    // was triggered.
    const QImage cImage = allTabsImage();
    const QString cFile = QFileDialog::getSaveFileName(this, tr("Select File to save screenshots to..."), QString(),
                                                       tr("PNG image file (*.png)"));
    // An empty name means the operator cancelled, which is no error and gives no message.
    if (cFile.isEmpty())
        return;
    // QImage chooses the format from the file name's suffix, so a name without a known one fails
    // here and leads to the warning.
    if (!cImage.save(cFile))
        tnSystem::warningDialog(tr("Unable to save the screenshot to %1").arg(cFile));
}
