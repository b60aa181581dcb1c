#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

// Takes the desktop's requests to open local files instead of the desktop, while it lives.
class tcOpenedUrls : public QObject
{
    Q_OBJECT
public:
    tcOpenedUrls();
    ~tcOpenedUrls() override;

    // The local paths asked for, in order.
    QStringList mcPaths;

public slots:
    void openFile(const QUrl &arUrl);
};
