#include "sim/lib/stage/tcSimStagePtyLink.h"

namespace
{
// The application lets go of the old port within a poll or two; after this the port stays away.
constexpr int cnRestoreGiveUpMs = 60000;
} // namespace

tcSimStagePtyLink::tcSimStagePtyLink(QObject *apParent) : tcSimLink(apParent), mcPty(this)
{
    connect(&mcPty, &tcSimStagePty::received, this, &tcSimLink::received);
}

void tcSimStagePtyLink::dropConnections()
{
    if (mbUnplugged)
        return;
    mbUnplugged = true;
    mcPty.vanish();
}

bool tcSimStagePtyLink::setRefusing(bool abRefuse)
{
    if (abRefuse) {
        dropConnections();
    } else if (mbUnplugged) {
        mbUnplugged = false;
        mcPty.restore(cnRestoreGiveUpMs);
    }
    return true;
}
