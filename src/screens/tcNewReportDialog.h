#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class tcFilenameValidator;

// The modal dialog in which the operator names a new report, picks the folder of its journal and may add a
// comment. What the report-name validator forbids (characters, length) stays in the field and is named under it
// as it is typed; OK refuses such a name, and one whose journal already exists in the folder, keeping every
// input. GUI thread only.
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
    void showNameProblem();

    QLineEdit *mpName = nullptr;
    QLabel *mpNameProblem = nullptr; // what is refused in the name; hidden while it is usable
    QLineEdit *mpComments = nullptr;
    QLineEdit *mpFolder = nullptr;
    tcFilenameValidator *mpValidator = nullptr; // child
    bool mbResume = false;
    tfChooseFolder mfChooseFolder;
};
