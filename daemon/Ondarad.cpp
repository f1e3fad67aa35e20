#include "daemon/Ondarad.h"

#include <kj/async-unix.h>
#include <sys/resource.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "acquisition/KTRDataAcquisitionCenter.h"
#include "acquisition/KTRNetworkVendingConnection.h"
#include "daemon/MetricsEndpoint.h"
#include "readings/SensorReadings.h"
#include "sensors/SystemLog.h"

namespace ondara::daemon {

namespace {

// Descriptors beyond the clients' own: the listeners, the buses, the sensors,
// the metrics scrapers.
constexpr size_t kSpareDescriptors = 64 + MetricsEndpoint::kMostConnections;

// While events are queued, the loop still looks for input after this many,
// so that a peer whose requests keep arriving cannot keep the others' unread.
constexpr uint kEventsBetweenPolls = 8;

// However often monitoring systems scrape, the sensors are read at most once
// in this time.
constexpr kj::Duration kMetricsReadingInterval = 1 * kj::SECONDS;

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

// The metrics server on `address`, or none when it cannot listen there.
kj::Maybe<kj::Own<MetricsEndpoint>> openMetricsEndpoint(kj::AsyncIoContext& io,
                                                        const HostAndPort& address,
                                                        CachedMetricsText& metrics) {
    const bool bracketed = address.host.find(':') != std::string::npos;
    const std::string host = bracketed ? "[" + address.host + "]" : address.host;
    const std::string listenAddress = host + ":" + std::to_string(address.port);
    kj::Own<kj::ConnectionReceiver> receiver;
    KJ_IF_MAYBE (exception, kj::runCatchingExceptions([&] {
                     receiver = io.provider->getNetwork()
                                    .parseAddress(listenAddress.c_str())
                                    .wait(io.waitScope)
                                    ->listen();
                 })) {
        systemLog("ondarad: cannot serve metrics on %s: %s\n", listenAddress.c_str(),
                  exception->getDescription().cStr());
        return nullptr;
    }
    auto endpoint = kj::heap<MetricsEndpoint>(io.provider->getTimer(), kj::mv(receiver), metrics);
    systemLog("ondarad: serving metrics at http://%s:%u/metrics\n", host.c_str(), endpoint->port());
    return kj::mv(endpoint);
}

} // namespace

int runOndarad(const OndaradOptions& options) {
    auto io = kj::setupAsyncIo();
    io.waitScope.setBusyPollInterval(kEventsBetweenPolls);
    KTRServiceOptions serviceOptions;
    serviceOptions.allowsRemoteFailureSimulation = options.allowFailureSimulation;
    serviceOptions.maximumClients = reserveDescriptors(options.maximumClients);
    serviceOptions.maximumClientsPerAddress = options.maximumClientsPerAddress;
    serviceOptions.peerLimits.idleLimit = options.idleLimitSeconds * kj::SECONDS;
    serviceOptions.autosaveMinutes = options.autosaveMinutes;
    serviceOptions.historyFolder = options.stateDirectory;
    KTRServiceContext context(io, serviceOptions);

    auto center = kj::heap<KTRDataAcquisitionCenter>(true, "Ondara", context);
    KTRDataAcquisitionCenter& centerObject = *center;
    ondara::wire::KTRDataAcquisitionProtocol::Client service = kj::mv(center);
    kj::Own<KTRNetworkVendingConnection> vending;
    KJ_IF_MAYBE (opened, KTRServiceThread::networkConnectionForVendingService(
                             centerObject, centerObject.netServiceName(),
                             KTRDataAcquisitionCenter::bonjourServiceName(), options.port, context,
                             options.address)) {
        vending = kj::mv(*opened);
    } else {
        return kExitUnavailable;
    }

    CachedMetricsText metricsText(
        io.provider->getTimer(), kMetricsReadingInterval,
        [&] { return readings::readMachine(centerObject.sensorList()); },
        [&] { return vending->numberOfConnections(); });
    kj::Own<MetricsEndpoint> metrics;
    kj::Promise<void> metricsServed = kj::READY_NOW;
    if (options.metrics) {
        KJ_IF_MAYBE (opened, openMetricsEndpoint(io, *options.metrics, metricsText)) {
            metrics = kj::mv(*opened);
        } else {
            return kExitUnavailable;
        }
        metricsServed = metrics->serve().eagerlyEvaluate([](kj::Exception&& exception) {
            systemLog("ondarad: WARNING: the metrics server stopped: %s\n",
                      exception.getDescription().cStr());
        });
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
    // No client is served any longer; then the week goes to the file.
    metricsServed = nullptr;
    metrics = nullptr;
    vending = nullptr;
    centerObject.stopActivities();
    centerObject.saveLongTermHistoryBuffersAtOnce().wait(io.waitScope);
    systemLog("ondarad: stopped by signal %d\n", signal);
    return 0;
}

} // namespace ondara::daemon
