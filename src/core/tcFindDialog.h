#pragma once

#include <QDialog>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

// Search dialog of the text viewer: finds text in an attached text view and selects the match.
class tcFindDialog : public QDialog
{
    Q_OBJECT
public:
    explicit tcFindDialog(QWidget *apParent = nullptr);
    ~tcFindDialog() override;

    // Attaches the view, starts at its cursor and offers arText as the text to search for.
    void showFor(QTextEdit *apTextEdit, const QString &arText);

    QTextDocument::FindFlags findFlags() const { return meFindFlags; }
    const QTextCursor &searchCursor() const { return mcCursor; }

public slots:
    void FindFromLineEdit();
    void FindNext();
    void Find(const QString &arText);
    void SetFindFlags();

private:
    QPointer<QTextEdit> mpTextEdit;
    QTextCursor mcCursor;
    QTextDocument::FindFlags meFindFlags;

    QLineEdit *mpLineEdit = nullptr;
    QCheckBox *mpMatchCase = nullptr;
    QCheckBox *mpFromStart = nullptr;
    QLabel *mpStatus = nullptr;
    QPushButton *mpFindButton = nullptr;
    QPushButton *mpFindNextButton = nullptr;
    QPushButton *mpMoreButton = nullptr;
    QWidget *mpExtension = nullptr;
    QCheckBox *mpWholeWords = nullptr;
    QCheckBox *mpBackward = nullptr;
    QCheckBox *mpSelection = nullptr;
};
