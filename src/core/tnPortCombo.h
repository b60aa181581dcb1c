#pragma once

#include <QString>

class QComboBox;

// The serial-port lists of the device pages: the ports the system lists, and the configured one even when the
// list lacks it (pseudo-terminals and ports that are gone are never listed).
namespace tnPortCombo
{
// "Select a COM port" (no data) followed by "<name>:<description>" per listed port, the name as item data.
void fill(QComboBox *apCombo);
// Makes arPort the current entry; a port not in the list is added as "<name> (not listed)". Nothing for an
// empty name.
void select(QComboBox *apCombo, const QString &arPort);
} // namespace tnPortCombo
