#include "daemon/Ondarad.h"

#include <kj/async-unix.h>
#include <sys/resource.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "acquisition/KTRDataAcquisitionCenter.h"
#include "acquisition/KTRNetworkVendingConnection.h"
#include "sensors/SystemLog.h"

namespace ondara::daemon {

namespace {

// Descriptors beyond the clients' own: the listener, the buses, the sensors.
constexpr size_t kSpareDescriptors = 64;

// Raises the descriptor limit to what the clients need, as far as the hard
// limit allows; answers how many clients can be served.
size_t reserveDescriptors(size_t clients) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return clients;
    }
    const rlim_t wanted = clients + kSpareDescriptors;
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur = std::min<rlim_t>(wanted, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur >= wanted) {
        return clients;
    }
    const size_t possible =
        limit.rlim_cur > kSpareDescriptors ? size_t(limit.rlim_cur - kSpareDescriptors) : 1;
    systemLog("ondarad: WARNING: only %zu clients can be served (descriptor limit %llu)\n",
              possible, static_cast<unsigned long long>(limit.rlim_cur));
    return possible;
}

} // namespace

int runOndarad(const OndaradOptions& options) {
    auto io = kj::setupAsyncIo();
    KTRServiceOptions serviceOptions;
    serviceOptions.allowsRemoteFailureSimulation = options.allowFailureSimulation;
    serviceOptions.maximumClients = reserveDescriptors(options.maximumClients);
    serviceOptions.historyFolder = options.stateDirectory;
    KTRServiceContext context(io, serviceOptions);

    auto center = kj::heap<KTRDataAcquisitionCenter>(true, "Ondara", context);
    KTRDataAcquisitionCenter& centerObject = *center;
    ondara::wire::KTRDataAcquisitionProtocol::Client service = kj::mv(center);
    kj::Own<KTRNetworkVendingConnection> vending;
    KJ_IF_MAYBE (opened, KTRServiceThread::networkConnectionForVendingService(
                             service, centerObject.netServiceName(),
                             KTRDataAcquisitionCenter::bonjourServiceName(), options.port, context,
                             options.address)) {
        vending = kj::mv(*opened);
    } else {
        return kExitUnavailable;
    }
    centerObject.startActivities();
    systemLog("ondarad: serving %zu sensors as \"%s\" on port %u\n", centerObject.numberOfSensors(),
              centerObject.netServiceName().c_str(), unsigned(vending->port()));
    sd_notifyf(0, "READY=1\nSTATUS=Serving on port %u", unsigned(vending->port()));

    // A simulated failure ends the daemon at once, as it would end a thread.
    auto failed = context.whenThreadMustEnd().then([] { return 0; });
    auto stopped = io.unixEventPort.onSignal(SIGTERM)
                       .exclusiveJoin(io.unixEventPort.onSignal(SIGINT))
                       .then([](siginfo_t signal) { return signal.si_signo; });
    const int signal = stopped.exclusiveJoin(kj::mv(failed)).wait(io.waitScope);
    if (signal == 0) {
        std::fflush(stderr);
        _exit(kExitSoftware);
    }
    sd_notify(0, "STOPPING=1");
    centerObject.stopActivities();
    vending = nullptr;
    systemLog("ondarad: stopped by signal %d\n", signal);
    return 0;
}

} // namespace ondara::daemon
