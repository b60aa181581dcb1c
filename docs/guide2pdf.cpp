// Turns the operator's guide (Markdown) into the PDF that the program opens from Help > User Guide.
// Usage: rize4-guide2pdf GUIDE.md OUT.pdf
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QGuiApplication cApp(argc, argv);
    const QStringList cArgs = QCoreApplication::arguments();
    QTextStream cErr(stderr);
    if (cArgs.size() != 3) {
        cErr << "usage: rize4-guide2pdf GUIDE.md OUT.pdf\n";
        return 2;
    }
    QFile cIn(cArgs.at(1));
    if (!cIn.open(QIODevice::ReadOnly)) {
        cErr << "cannot read " << cArgs.at(1) << ": " << cIn.errorString() << "\n";
        return 1;
    }
    QTextDocument cDocument;
    cDocument.setMarkdown(QString::fromUtf8(cIn.readAll()));
    cDocument.setMetaInformation(QTextDocument::DocumentTitle, QStringLiteral("RIZe4 operator's guide"));

    // Written to a temporary file first: a failed run leaves no half document behind.
    QSaveFile cOut(cArgs.at(2));
    if (!cOut.open(QIODevice::WriteOnly)) {
        cErr << "cannot write " << cArgs.at(2) << ": " << cOut.errorString() << "\n";
        return 1;
    }
    {
        QPdfWriter cWriter(&cOut);
        cWriter.setTitle(QStringLiteral("RIZe4 operator's guide"));
        cWriter.setPageSize(QPageSize(QPageSize::A4));
        cWriter.setPageMargins(QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter);
        cDocument.print(&cWriter);
    }
    if (!cOut.commit()) {
        cErr << "cannot write " << cArgs.at(2) << ": " << cOut.errorString() << "\n";
        return 1;
    }
    return 0;
}
