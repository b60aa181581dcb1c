#pragma once

#include "sim/lib/stage/tcSimStagePty.h"
#include "sim/lib/tcSimLink.h"

// The pseudo-terminal of a stage endpoint as a link of the simulator frame. Dropping or refusing the link
// unplugs the port (the application's reads and writes fail and the device name is gone); the end of the
// fault plugs it back in under the same name.
class tcSimStagePtyLink : public tcSimLink
{
    Q_OBJECT
public:
    explicit tcSimStagePtyLink(QObject *apParent = nullptr);

    bool open(QString *apError = nullptr) { return mcPty.open(apError); }
    QString kind() const override { return QStringLiteral("pty"); }
    QString address() const override { return mcPty.address(); }
    QString portName() const override { return mcPty.portName(); }
    bool write(const QByteArray &arData) override { return mcPty.write(arData); }
    void dropConnections() override;
    bool setRefusing(bool abRefuse) override;
    bool isPresent() const { return mcPty.isPresent(); }

private:
    tcSimStagePty mcPty;
    bool mbUnplugged = false;
};
