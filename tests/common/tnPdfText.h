#pragma once

#include <QString>

namespace tnTest
{
// The text of a PDF as pdftotext -layout reads it; empty when it cannot be read.
QString pdfText(const QString &arPath);
// How many pages pdfinfo counts; -1 when it cannot be read.
int pdfPages(const QString &arPath);
} // namespace tnTest
