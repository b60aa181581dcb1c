#pragma once

#include <QDialog>

class QLineEdit;
class tcFilenameValidator;

// The modal dialog in which the operator names a new report, picks the folder of its journal and may add a
// comment. Names the report-name validator forbids cannot be typed, and a name whose journal already exists in
// the folder is refused. GUI thread only.
class tcNewReportDialog : public QDialog
{
    Q_OBJECT
public:
    tcNewReportDialog(const QString &arName, const QString &arFolder, QWidget *apParent = nullptr);
    ~tcNewReportDialog() override;

    QString name() const;
    QString folder() const;
    QString comments() const;
    bool resumeRequested() const { return mbResume; }

    // The folder chooser; tests replace it (an empty answer is a cancelled chooser).
    typedef std::function<QString(const QString &arStart)> tfChooseFolder;
    void setFolderChooser(tfChooseFolder afChooser) { mfChooseFolder = std::move(afChooser); }

public slots:
    void accept() override;
    void chooseFolder();

protected:
    void showEvent(QShowEvent *apEvent) override;

private:
    QLineEdit *mpName = nullptr;
    QLineEdit *mpComments = nullptr;
    QLineEdit *mpFolder = nullptr;
    tcFilenameValidator *mpValidator = nullptr; // child
    bool mbResume = false;
    tfChooseFolder mfChooseFolder;
};
