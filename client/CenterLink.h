#pragma once

#include <kj/async-io.h>
#include <kj/function.h>
#include <kj/timer.h>

#include <cstdint>
#include <string>
#include <vector>

#include "acquisition/AcquisitionProtocols.capnp.h"
#include "acquisition/KTRServiceContext.h"
#include "messaging/KTRServiceConnection.h"

namespace ondara {

// A capture thread's way to its acquisition center. It starts the local
// computer's center on a thread of its own (over a socket pair) or connects
// to a remote center over TCP, gives every call to the center the capture
// thread's time limit, watches the connection die, and retires it.
//
// A link serves one center in its life: once one is started or reached, the
// link is no longer fresh, and a lost center is not replaced (the capture
// thread's creator replaces the whole chain). It belongs to the capture
// thread's loop.
class CenterLink {
  public:
    using Center = wire::KTRDataAcquisitionProtocol::Client;

    // Every call to the center is given this long.
    static constexpr kj::Duration kCenterTimeout = 10 * kj::SECONDS;
    // Looking up and reaching a remote center: less than the capture
    // thread's creator waits for the answer, so that the creator learns of
    // a failure as a failure.
    static constexpr kj::Duration kConnectionAttemptLimit = 5 * kj::SECONDS;

    // `connectionDidDie` is told when the connection to the center ends,
    // whoever ended it, unless the link was told to stop watching first.
    CenterLink(kj::AsyncIoContext& io, kj::Timer& timer, KTRServiceOptions localCenterOptions,
               kj::Function<void()> connectionDidDie);
    ~CenterLink() noexcept(false);
    CenterLink(const CenterLink&) = delete;
    CenterLink& operator=(const CenterLink&) = delete;

    // No center known, no connection, nothing being started or reached.
    bool isFresh() const;
    // The center, once it has announced itself or been reached.
    kj::Maybe<Center&> center();
    // The numeric address of a remote center (empty for the local one).
    const std::string& address() const { return address_; }

    // Starts the center of this computer for `applicationName` on a thread
    // of its own, over a socket pair at whose end it finds `captureThread`
    // (and announces itself there). False, logged, when neither the ports
    // nor the thread can be made.
    bool startLocalCenter(std::string applicationName, capnp::Capability::Client captureThread);
    // A center announcing itself: taken when it is the local center that
    // this link started and still awaits; false for any other.
    bool acceptAnnouncedCenter(Center center);
    // Reaches the center at `host` (a host name or an IP address, nothing
    // else) and `port` within kConnectionAttemptLimit, trying the host's
    // addresses in turn; false, logged, when the host cannot be found or
    // reached.
    kj::Promise<bool> connectToRemoteCenter(std::string host, uint16_t port);

    // A call to the center raced against kCenterTimeout: a late answer fails
    // (OVERLOADED) like one from a dead peer (DISCONNECTED).
    template <class T> kj::Promise<T> call(kj::Promise<T>&& request) {
        return timer_.timeoutAfter(kCenterTimeout, kj::mv(request));
    }

    // Closes the connection after a failed call; its death is told as any.
    void invalidate();
    // From now on the connection's death is not told (the capture thread is
    // stopping and says goodbye itself).
    void stopWatching();
    // Forgets the center and retires the connection.
    void close();
    // Lets go of everything at once, retired connections first: the
    // connections hold the capture thread.
    void release();

  private:
    // A connection and the watch on its death; the watch goes first.
    struct Connection {
        kj::Own<KTRServiceConnection> connection;
        kj::Promise<void> deathWatch = nullptr;
    };
    enum class Pending { none, local, remote };
    class RetiredConnectionErrors;

    void adopt(kj::Own<KTRServiceConnection> connection);
    kj::Promise<kj::Own<KTRServiceConnection>> connectToFirstOf(std::vector<std::string> addresses,
                                                                size_t next, uint16_t port);
    void connectionDidDie();
    void retire();

    kj::AsyncIoContext& io_;
    kj::Timer& timer_;
    KTRServiceOptions localCenterOptions_;
    kj::Function<void()> connectionDidDie_;
    kj::Own<Connection> connection_;
    kj::Own<kj::TaskSet> retired_;
    kj::Maybe<Center> center_;
    Pending pending_ = Pending::none;
    std::string address_;
};

} // namespace ondara
