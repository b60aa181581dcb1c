#pragma once

#include <QDialog>
#include <memory>

class QTreeWidgetItem;
namespace Ui
{
class tcDebugLevelDlg;
}

// Lists every registered debug source by name and instance and lets the levels be changed while
// the system runs. Changes act at once and are not saved. GUI thread; the sources may live on
// other threads, so the dialog reads and writes them only through the registry, under its lock.
class tcDebugLevelDlg : public QDialog
{
    Q_OBJECT
public:
    explicit tcDebugLevelDlg(QWidget *apParent = nullptr);
    ~tcDebugLevelDlg() override;

public slots:
    void clearAll();
    void treeItemDoubleClicked(QTreeWidgetItem *apItem, int anColumn);
    void treeItemChanged(QTreeWidgetItem *apItem, int anColumn);
    void refill();

protected:
    void showEvent(QShowEvent *apEvent) override;

private:
    void queueRefill();

    std::unique_ptr<Ui::tcDebugLevelDlg> mpUi;
    QTreeWidgetItem *mpEditedItem = nullptr; // the row whose level cell is being edited
    bool mbRefillQueued = false;
};
