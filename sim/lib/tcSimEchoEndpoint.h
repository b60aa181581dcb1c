#pragma once

#include "sim/lib/tcSimEndpoint.h"

// Sends back every line it receives (ended by a line feed): the simulator's own self-test device.
class tcSimEchoEndpoint : public tcSimEndpoint
{
    Q_OBJECT
public:
    using tcSimEndpoint::tcSimEndpoint;

protected:
    void handle(const QByteArray &arData) override;
};
