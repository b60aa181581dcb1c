#pragma once

// Test helpers for the service windows: answers modal boxes and file dialogs without a person.

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <functional>

// Polls for the active modal widget. Message boxes are recorded and closed with Ok; file dialogs
// are given to the handler (which accepts or rejects them), or rejected when there is none.
class tcModalAnswerer : public QObject
{
public:
    std::function<void(QFileDialog *)> mfFileDialog;
    QStringList mcBoxTexts;
    QStringList mcBoxTitles;

    tcModalAnswerer()
    {
        connect(&mcTimer, &QTimer::timeout, this, [this]() {
            QWidget *pModal = QApplication::activeModalWidget();
            if (auto *pBox = qobject_cast<QMessageBox *>(pModal)) {
                mcBoxTexts << pBox->text();
                mcBoxTitles << pBox->windowTitle();
                pBox->done(QMessageBox::Ok);
            } else if (auto *pDialog = qobject_cast<QFileDialog *>(pModal)) {
                if (mfFileDialog)
                    mfFileDialog(pDialog);
                else
                    pDialog->reject();
            }
        });
        mcTimer.start(20);
    }

private:
    QTimer mcTimer;
};
