#pragma once

#include <QString>

#include <memory>

// What the exports ask of the desktop: showing a finished document and choosing a folder. The operator
// screens install the folder dialog; until then no folder is chosen. Tests install their own.
class tcReportDesktop
{
public:
    virtual ~tcReportDesktop();

    // Opens the local file with the desktop's default viewer; false when that fails, after a box naming the
    // file (the operator opens it by hand).
    virtual bool openDocument(const QString &arPath);
    // A folder the operator chose, starting at arStart; empty when cancelled (or no dialog is installed).
    virtual QString chooseFolder(const QString &arTitle, const QString &arStart);

    // GUI thread only.
    static tcReportDesktop &current();
    // Replaces the current desktop; null restores the default.
    static void install(std::unique_ptr<tcReportDesktop> apDesktop);
};
