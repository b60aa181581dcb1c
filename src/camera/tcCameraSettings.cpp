/*
 * Shows the settings of the group "camera" in a form, raises dirty on edits and writes the form
 * back on save. The serial line holds the chosen camera; the list is a way to fill it, and the two
 * are matched when a scan result or the settings arrive. A scan runs on a pool thread and returns
 * by queued signal, so the widgets are touched on the GUI thread. Connecting and reading the ROI
 * go straight to the camera object, which may be null, while an edited ROI or exposure goes to the
 * settings only.
 */
#include "camera/tcCameraSettings.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "camera/tcCamInterface.h"
#include "camera/tcCameraScanner.h"
#include "core/tcEventLog.h"
#include "core/tcStoredNotes.h"
#include "core/tnSystem.h"

namespace
{
const char *const cpGroup = "camera";

QSpinBox *spinBox(QWidget *apParent, const char *apName, int anMin, int anMax, int anValue)
{
    auto *pBox = new QSpinBox(apParent);
    pBox->setObjectName(QLatin1String(apName));
    // The range must come before the value: a new spin box allows 0 to 99 and would cut a start
    // value such as 2048 down to 99.
    pBox->setRange(anMin, anMax);
    pBox->setValue(anValue);
    return pBox;
}
} // namespace

tcCameraSettings::tcCameraSettings(tcCamInterface *apCamera, int anFlag, QWidget *apParent)
    : tcSettingsWidget(anFlag, apParent), mpCamera(apCamera)
{
    buildForm();
    // Hidden but still built, because load and save pass "diamTolerance" through its spin box.
    mpAutoDetection->hide();
    for (QSpinBox *pBox : {mpRoiX, mpRoiY, mpRoiW, mpRoiH})
        pBox->setRange(0, 9999);
    // The signals are connected after buildForm() has set the start values, so building the form
    // raises no dirty.
    connect(mpScan, &QPushButton::clicked, this, &tcCameraSettings::slot_pushButtonScan_clicked);
    connect(mpConnect, &QPushButton::clicked, this, &tcCameraSettings::slot_pushButtonCamConnect_clicked);
    connect(mpGetRoi, &QPushButton::clicked, this, &tcCameraSettings::slot_pushButtonGetROI_clicked);
    connect(mpCameraList, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &tcCameraSettings::slot_cameraComboChanged);
    connect(mpSerial, &QLineEdit::editingFinished, this, &tcCameraSettings::slot_CamSettingsDirty);
    // clicked comes from the user alone; toggled would also fire on the setChecked() in
    // loadSettings().
    connect(mpGroup, &QGroupBox::clicked, this, &tcCameraSettings::slot_CamSettingsDirty);
    for (QSpinBox *pBox : {mpRoiX, mpRoiY, mpRoiW, mpRoiH, mpDiamTolerance, mpPacketSize, mpExposure, mpFrameRate})
        connect(pBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &tcCameraSettings::slot_CamSettingsDirty);
    mpGroup->setEnabled(anFlag != 0);
    // This scan may end before or after loadSettings() fills in the serial, so both ends call
    // selectComboBySerial().
    slot_pushButtonScan_clicked();
}

tcCameraSettings::~tcCameraSettings() = default;

void tcCameraSettings::buildForm()
{
    setObjectName(QStringLiteral("tcCameraSettings"));
    setWindowTitle(QStringLiteral("Form"));
    auto *pLayout = new QVBoxLayout(this);
    mpGroup = new QGroupBox(tr("Camera"), this);
    mpGroup->setObjectName(QStringLiteral("groupBoxCam"));
    mpGroup->setCheckable(true);
    pLayout->addWidget(mpGroup);
    auto *pForm = new QFormLayout(mpGroup);

    auto *pCameraRow = new QHBoxLayout;
    mpCameraList = new QComboBox(mpGroup);
    mpCameraList->setObjectName(QStringLiteral("comboBoxCameraList"));
    mpScan = new QPushButton(tr("Scan"), mpGroup);
    mpScan->setObjectName(QStringLiteral("pushButtonScan"));
    pCameraRow->addWidget(mpCameraList, 1);
    pCameraRow->addWidget(mpScan);
    pForm->addRow(tr("Camera:"), pCameraRow);

    auto *pSerialRow = new QHBoxLayout;
    mpSerial = new QLineEdit(mpGroup);
    mpSerial->setObjectName(QStringLiteral("lineEditCamSN"));
    mpConnect = new QPushButton(tr("Connect"), mpGroup);
    mpConnect->setObjectName(QStringLiteral("pushButtonCamConnect"));
    pSerialRow->addWidget(mpSerial, 1);
    pSerialRow->addWidget(mpConnect);
    pForm->addRow(pSerialRow);

    auto *pRoi = new QGroupBox(tr("ROI"), mpGroup);
    auto *pRoiLayout = new QGridLayout(pRoi);
    mpRoiX = spinBox(pRoi, "spinBoxRoiX", 0, 9999, 0);
    mpRoiY = spinBox(pRoi, "spinBoxRoiY", 0, 9999, 0);
    mpRoiW = spinBox(pRoi, "spinBoxRoiW", 0, 9999, 2048);
    mpRoiH = spinBox(pRoi, "spinBoxRoiH", 0, 9999, 2048);
    int nColumn = 0;
    for (auto [pText, pBox] : {std::make_pair("X", mpRoiX), std::make_pair("Y", mpRoiY), std::make_pair("W", mpRoiW),
                               std::make_pair("H", mpRoiH)}) {
        pRoiLayout->addWidget(new QLabel(tr(pText), pRoi), 0, nColumn);
        // The column advances only here, so each label in row 0 stands above its own box in row 1.
        pRoiLayout->addWidget(pBox, 1, nColumn++);
    }
    mpGetRoi = new QPushButton(tr("Get Current Values"), pRoi);
    mpGetRoi->setObjectName(QStringLiteral("pushButtonGetCurrentROI"));
    pRoiLayout->addWidget(mpGetRoi, 2, 0, 1, 4);
    pForm->addRow(pRoi);

    mpExposure = spinBox(mpGroup, "spinBoxExposureUs", 10, 1000000, 1500);
    auto *pExposureLabel = new QLabel(tr("Default Exposure Time (&#x3bc;s)"), mpGroup);
    pExposureLabel->setTextFormat(Qt::RichText);
    pForm->addRow(pExposureLabel, mpExposure);
    mpFrameRate = spinBox(mpGroup, "spinBoxFrameIntervalMs", 0, 25, 0);
    // A spin box shows this text in place of its minimum, so 0 reads as the maximum rate and 1 to
    // 25 as frames per second.
    mpFrameRate->setSpecialValueText(tr("Max Frame Rate"));
    pForm->addRow(tr("Frame Rate (fps)"), mpFrameRate);
    mpPacketSize = spinBox(mpGroup, "spinBoxPacketSize", 1400, 9000, 4000);
    mpPacketSize->setSuffix(tr(" Bytes"));
    pForm->addRow(tr("Packet Size"), mpPacketSize);

    mpAutoDetection = new QGroupBox(tr("Auto Detection"), mpGroup);
    mpAutoDetection->setObjectName(QStringLiteral("groupBoxAutoDetection"));
    auto *pAuto = new QFormLayout(mpAutoDetection);
    mpDiamTolerance = spinBox(mpAutoDetection, "spinBoxDiamTolerance", 1, 100, 10);
    mpDiamTolerance->setSuffix(tr(" %"));
    pAuto->addRow(tr("Lens Diameter tolerance"), mpDiamTolerance);
    pForm->addRow(mpAutoDetection);
    pLayout->addStretch();
}

void tcCameraSettings::slot_CamSettingsDirty()
{
    emit dirty(true);
}

void tcCameraSettings::slot_pushButtonScan_clicked()
{
    mpCameraList->setEnabled(false);
    mpCameraList->clear();
    // The placeholder carries no id, so slot_cameraComboChanged() leaves the serial alone when it
    // becomes current.
    mpCameraList->addItem(tr("Looking for cameras..."));
    // No parent and no delete here: start(true) leaves the deletion to the pool after the run. If
    // this page goes first, its connection goes with it and the list is dropped.
    auto *pScanner = new tcCameraScanner(mpCamera);
    connect(pScanner, &tcCameraScanner::cameraList, this, &tcCameraSettings::slot_cameraListAvailable,
            Qt::QueuedConnection);
    pScanner->start(true);
}

void tcCameraSettings::slot_cameraListAvailable(QVector<tcCameraInfo> acList)
{
    // Holds back the index signals until the end of the slot, so rebuilding the list cannot reach
    // slot_cameraComboChanged().
    const QSignalBlocker cBlock(mpCameraList);
    mpCameraList->clear();
    // The count is entry 0 and has no id; with two cameras they sit at 1 and 2. It stays current
    // when the serial matches none of them.
    mpCameraList->addItem(tr("%1 Cameras found...").arg(acList.size()));
    for (const tcCameraInfo &rInfo : acList)
        mpCameraList->addItem(rInfo.text, rInfo.id);
    selectComboBySerial();
    mpCameraList->setEnabled(mpGroup->isChecked());
}

void tcCameraSettings::selectComboBySerial()
{
    // Compares the stored ids, not the visible texts, and respects case: a serial typed with
    // capital A to F misses its lower-case id. Without a match the current entry stays.
    const int nIndex = mpCameraList->findData(mpSerial->text(), Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (nIndex >= 0)
        mpCameraList->setCurrentIndex(nIndex);
}

void tcCameraSettings::slot_cameraComboChanged(int anIndex)
{
    // Clearing the list reports index -1.
    if (anIndex < 0)
        return;
    const QString cId = mpCameraList->itemData(anIndex).toString();
    // An entry that matches the serial already shown changes nothing, so a selection made by
    // selectComboBySerial() does not raise dirty.
    if (!cId.isEmpty() && cId != mpSerial->text()) {
        mpSerial->setText(cId);
        // Needed because setText() does not emit editingFinished.
        slot_CamSettingsDirty();
    }
}

void tcCameraSettings::slot_pushButtonCamConnect_clicked()
{
    // Takes the serial as shown, whether or not it has been saved.
    if (mpCamera)
        mpCamera->connectCamera(mpSerial->text());
}

void tcCameraSettings::slot_pushButtonGetROI_clicked()
{
    if (!mpCamera)
        return;
    const QRect cRoi = mpCamera->getROI();
    // Each box limits its value to 0 to 9999; a null rectangle sets all four to 0.
    mpRoiX->setValue(cRoi.x());
    mpRoiY->setValue(cRoi.y());
    mpRoiH->setValue(cRoi.height());
    mpRoiW->setValue(cRoi.width());
    // Raises dirty even when the values read equal those shown, in which case the boxes emit
    // nothing.
    slot_CamSettingsDirty();
}

QRect tcCameraSettings::shownRoi() const
{
    return QRect(mpRoiX->value(), mpRoiY->value(), mpRoiW->value(), mpRoiH->value());
}

void tcCameraSettings::loadSettings(tpSettings apSettings)
{
    tcStoredNotes *pNotes = storedNotes();
    apSettings->beginGroup(QLatin1String(cpGroup));
    mpSerial->setText(apSettings->value(QStringLiteral("SerialNo")).toString());
    pNotes->show(mpRoiX, apSettings, QStringLiteral("x"));
    pNotes->show(mpRoiY, apSettings, QStringLiteral("y"));
    pNotes->show(mpRoiH, apSettings, QStringLiteral("height"));
    pNotes->show(mpRoiW, apSettings, QStringLiteral("width"));
    pNotes->show(mpExposure, apSettings, QStringLiteral("exposureValue"));
    pNotes->show(mpFrameRate, apSettings, QStringLiteral("frameRateFPS"));
    mpGroup->setChecked(apSettings->value(QStringLiteral("enabled")).toBool());
    mpGroup->setEnabled(id() != 0);
    pNotes->show(mpDiamTolerance, apSettings, QStringLiteral("diamTolerance"));
    pNotes->show(mpPacketSize, apSettings, QStringLiteral("PacketSize"));
    apSettings->endGroup();
    // Selects the camera if the scan has already delivered its list; otherwise
    // slot_cameraListAvailable() does it later.
    selectComboBySerial();
    // Must stay last: spin boxes that change while being filled emit dirty(true), and this takes
    // it back.
    emit dirty(false);
}

void tcCameraSettings::saveSettings(tpSettings apSettings)
{
    apSettings->beginGroup(QLatin1String(cpGroup));
    apSettings->setValue(QStringLiteral("SerialNo"), mpSerial->text());
    // Read before anything is overwritten, as the log needs the old values. A missing key counts
    // as 0.
    const QRect cStored(apSettings->value(QStringLiteral("x")).toInt(), apSettings->value(QStringLiteral("y")).toInt(),
                        apSettings->value(QStringLiteral("width")).toInt(),
                        apSettings->value(QStringLiteral("height")).toInt());
    const QRect cShown = shownRoi();
    // The four values are logged and written together, even if one differs: with 0, 0, 2048, 2048
    // stored and a width of 1024 shown, one entry is logged and all four keys are set. Saving
    // again finds them equal and logs nothing.
    if (cStored != cShown) {
        tcEventLog::log(tcEventLog::CameraROIChanged, QStringLiteral("ROI setting Changed from %1 to %2")
                                                          .arg(tnSystem::rectToString(cStored), tnSystem::rectToString(cShown)));
        apSettings->setValue(QStringLiteral("x"), cShown.x());
        apSettings->setValue(QStringLiteral("y"), cShown.y());
        apSettings->setValue(QStringLiteral("width"), cShown.width());
        apSettings->setValue(QStringLiteral("height"), cShown.height());
    }
    apSettings->setValue(QStringLiteral("diamTolerance"), mpDiamTolerance->value());
    apSettings->setValue(QStringLiteral("PacketSize"), mpPacketSize->value());
    const qint64 nStored = apSettings->value(QStringLiteral("exposureValue")).toLongLong();
    // Same pattern as the ROI: a stored 1500 and a shown 2000 give one log entry and one write,
    // while an unchanged value gives neither.
    if (nStored != mpExposure->value()) {
        tcEventLog::log(tcEventLog::CameraExposureChanged,
                        QStringLiteral("Exposure setting Changed from %1 to %2").arg(nStored).arg(mpExposure->value()));
        apSettings->setValue(QStringLiteral("exposureValue"), mpExposure->value());
    }
    apSettings->setValue(QStringLiteral("frameRateFPS"), mpFrameRate->value());
    // With an id of 0 the stored "enabled" is kept as it is; loadSettings() disables the whole
    // group in that case, so the user cannot change it there.
    if (id() != 0)
        apSettings->setValue(QStringLiteral("enabled"), mpGroup->isChecked());
    apSettings->endGroup();
}
