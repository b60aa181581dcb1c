/*
 * Searches the text of a QTextEdit and selects each hit there. showFor() binds the dialog to an
 * editor and copies its cursor; Find() then looks for the text from a start chosen by the check
 * boxes and stores the hit in that cursor, from which the next search continues. The option boxes
 * are gathered into search flags as they are toggled, and take effect at the next search. Find
 * Next is enabled while there is a hit to continue from.
 */
#include "core/tcFindDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

tcFindDialog::tcFindDialog(QWidget *apParent) : QDialog(apParent)
{
    setObjectName(QStringLiteral("tcFindDialog"));

    QLabel *pLabel = new QLabel(tr("Find &what:"), this);
    mpLineEdit = new QLineEdit(this);
    mpLineEdit->setObjectName(QStringLiteral("lineEdit"));
    pLabel->setBuddy(mpLineEdit);

    mpMatchCase = new QCheckBox(tr("Match &case"), this);
    mpMatchCase->setObjectName(QStringLiteral("caseCheckBox"));
    mpFromStart = new QCheckBox(tr("Search from &start"), this);
    mpFromStart->setObjectName(QStringLiteral("fromStartCheckBox"));
    // With this checked, the first search covers the whole text wherever the editor's cursor
    // stands.
    mpFromStart->setChecked(true);
    mpStatus = new QLabel(this);
    mpStatus->setObjectName(QStringLiteral("statusLabel"));

    mpFindButton = new QPushButton(tr("&Find"), this);
    mpFindButton->setObjectName(QStringLiteral("findButton"));
    mpFindButton->setDefault(true);
    mpFindNextButton = new QPushButton(tr("Find &Next"), this);
    mpFindNextButton->setObjectName(QStringLiteral("findNextButton"));
    mpFindNextButton->setDefault(false);
    mpFindNextButton->setEnabled(false);
    mpMoreButton = new QPushButton(tr("&More"), this);
    mpMoreButton->setObjectName(QStringLiteral("moreButton"));
    mpMoreButton->setCheckable(true);
    // Without this, the button would become the default one when focused, and Enter would toggle
    // it instead of searching.
    mpMoreButton->setAutoDefault(false);

    mpExtension = new QWidget(this);
    mpExtension->setObjectName(QStringLiteral("extension"));
    mpWholeWords = new QCheckBox(tr("&Whole words"), mpExtension);
    mpWholeWords->setObjectName(QStringLiteral("wholeWordsCheckBox"));
    mpBackward = new QCheckBox(tr("Search &backward"), mpExtension);
    mpBackward->setObjectName(QStringLiteral("backwardCheckBox"));
    mpSelection = new QCheckBox(tr("Search se&lection"), mpExtension);
    mpSelection->setObjectName(QStringLiteral("selectionCheckBox"));
    QVBoxLayout *pExtensionLayout = new QVBoxLayout(mpExtension);
    pExtensionLayout->setContentsMargins(0, 0, 0, 0);
    pExtensionLayout->addWidget(mpWholeWords);
    pExtensionLayout->addWidget(mpBackward);
    pExtensionLayout->addWidget(mpSelection);
    mpExtension->hide();

    QHBoxLayout *pTopLeft = new QHBoxLayout;
    pTopLeft->addWidget(pLabel);
    pTopLeft->addWidget(mpLineEdit);
    QVBoxLayout *pLeft = new QVBoxLayout;
    pLeft->addLayout(pTopLeft);
    pLeft->addWidget(mpMatchCase);
    pLeft->addWidget(mpFromStart);
    pLeft->addStretch(1);
    pLeft->addWidget(mpStatus);

    QDialogButtonBox *pButtons = new QDialogButtonBox(Qt::Vertical, this);
    pButtons->addButton(mpFindButton, QDialogButtonBox::ActionRole);
    pButtons->addButton(mpFindNextButton, QDialogButtonBox::ActionRole);
    pButtons->addButton(mpMoreButton, QDialogButtonBox::ActionRole);

    QGridLayout *pMain = new QGridLayout(this);
    // The dialog keeps to its layout's size hint, so it grows and shrinks as the extension is
    // shown and hidden.
    pMain->setSizeConstraint(QLayout::SetFixedSize);
    pMain->addLayout(pLeft, 0, 0);
    pMain->addWidget(pButtons, 0, 1);
    pMain->addWidget(mpExtension, 1, 0, 1, 2);
    pMain->setRowStretch(2, 1);

    setWindowTitle(tr("Find..."));

    connect(mpFindButton, &QPushButton::clicked, this, &tcFindDialog::FindFromLineEdit);
    connect(mpFindNextButton, &QPushButton::clicked, this, &tcFindDialog::FindNext);
    connect(mpMoreButton, &QPushButton::toggled, mpExtension, &QWidget::setVisible);
    // The "from start" box is not in this list because Find() reads it directly; it affects the
    // start position, not the flags.
    for (QCheckBox *pBox : {mpMatchCase, mpWholeWords, mpBackward, mpSelection})
        connect(pBox, &QCheckBox::toggled, this, &tcFindDialog::SetFindFlags);
}

tcFindDialog::~tcFindDialog() = default;

void tcFindDialog::showFor(QTextEdit *apTextEdit, const QString &arText)
{
    mpTextEdit = apTextEdit;
    // A copy of the editor's cursor: moving the cursor in the editor afterwards does not move the
    // point from which the search continues.
    mcCursor = apTextEdit ? apTextEdit->textCursor() : QTextCursor();
    mpLineEdit->setText(arText);
    mpLineEdit->selectAll();
    mpStatus->clear();
    show();
    raise();
}

void tcFindDialog::FindFromLineEdit()
{
    mpFindNextButton->setEnabled(false);
    Find(mpLineEdit->text());
}

void tcFindDialog::FindNext()
{
    // Must come before Find(), which would otherwise start over and return the same first hit. The
    // box stays unchecked, so a later Find also continues from the last hit.
    mpFromStart->setChecked(false);
    // Searches for the text of the last hit, not for what the line edit holds now: after typing
    // "foo" and hitting "Foo", it looks for "Foo". selectedText() returns a separate string, so
    // Find() can replace mcCursor while using it.
    Find(mcCursor.selectedText());
}

void tcFindDialog::Find(const QString &arText)
{
    mpStatus->clear();
    if (!mpTextEdit)
        return;
    QTextDocument *pDocument = mpTextEdit->document();
    // The direction also decides which end of the last hit to continue from. For a hit at 4 to 7,
    // a forward search goes on from 7 and a backward one from 4, so neither finds the same hit
    // again.
    const bool bBackward = meFindFlags.testFlag(QTextDocument::FindBackward);
    int nStart = 0;
    if (mpFromStart->isChecked())
        // The start of a backward search is the end of the text.
        nStart = bBackward ? pDocument->characterCount() - 1 : 0;
    else if (!mcCursor.isNull())
        nStart = bBackward ? mcCursor.selectionStart() : mcCursor.position();

    // Empty text counts as not found. The search does not wrap round, so going on past the last
    // hit also ends in "Not Found".
    mcCursor = arText.isEmpty() ? QTextCursor() : pDocument->find(arText, nStart, meFindFlags);
    if (mcCursor.isNull()) {
        mpStatus->setText(tr("Not Found"));
        // Nothing is selected after a failed search, and there is nothing to continue from.
        QTextCursor cViewCursor = mpTextEdit->textCursor();
        // Drops the selection but keeps the position. textCursor() returned a copy, so the change
        // shows only once it is set back.
        cViewCursor.clearSelection();
        mpTextEdit->setTextCursor(cViewCursor);
        mpFindNextButton->setEnabled(false);
    } else {
        mpTextEdit->setTextCursor(mcCursor);
        mpTextEdit->ensureCursorVisible();
        mpFindNextButton->setEnabled(true);
    }
    // After a failed search the cursor is null and the position printed is -1.
    qDebug("Find... text position is %d", mcCursor.position());
}

void tcFindDialog::SetFindFlags()
{
    // Built anew from the boxes at each toggle, so that unchecking a box removes its flag.
    QTextDocument::FindFlags eFlags;
    if (mpWholeWords->isChecked())
        eFlags |= QTextDocument::FindWholeWords;
    if (mpBackward->isChecked())
        eFlags |= QTextDocument::FindBackward;
    if (mpMatchCase->isChecked())
        eFlags |= QTextDocument::FindCaseSensitively;
    // "Search selection" sets no flag.
    meFindFlags = eFlags;
}
