#pragma once

// The generated protocol types that the monitoring client's requests are
// written in; only the client's own sources include this.

#include "acquisition/AcquisitionProtocols.capnp.h"
#include "client/ClientProtocols.capnp.h"
#include "client/KTRMonitoringClient.h"

using CaptureThread = ondara::wire::KTRCaptureThreadProtocol::Client;
using Center = ondara::wire::KTRDataAcquisitionProtocol;

struct KTRMonitoringClient::Protocols {
    using CaptureThreadProtocol = ondara::wire::KTRCaptureThreadProtocol;
    using CaptureThread = ::CaptureThread;
    using Center = ::Center;
};
