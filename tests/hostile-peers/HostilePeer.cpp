#include "tests/hostile-peers/HostilePeer.h"

#include <arpa/inet.h>
#include <capnp/capability.h>
#include <capnp/dynamic.h>
#include <capnp/message.h>
#include <capnp/rpc.capnp.h>
#include <capnp/schema.h>
#include <capnp/serialize.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "acquisition/AcquisitionProtocols.capnp.h"

namespace ondara::test {

namespace {

using Clock = std::chrono::steady_clock;

// The question that asks for the root object: calls are addressed to its answer.
constexpr uint32_t kRootQuestion = 0;

HostilePeer::Bytes framed(capnp::MessageBuilder& message) {
    const auto words = capnp::messageToFlatArray(message);
    const auto bytes = words.asBytes();
    return HostilePeer::Bytes(reinterpret_cast<const char*>(bytes.begin()), bytes.size());
}

capnp::InterfaceSchema::Method methodNamed(std::string_view name) {
    const auto center = capnp::Schema::from<ondara::wire::KTRDataAcquisitionProtocol>();
    const std::string text(name);
    const auto found = center.findMethodByName(text.c_str());
    KJ_IF_MAYBE (method, found) {
        return *method;
    }
    throw std::invalid_argument("the acquisition protocol has no method " + std::string(name));
}

// A call of `method` on the root object; answers its parameters.
capnp::rpc::Payload::Builder initCall(capnp::rpc::Message::Builder message, uint32_t question,
                                      const capnp::InterfaceSchema::Method& method) {
    auto call = message.initCall();
    call.setQuestionId(question);
    call.initTarget().initPromisedAnswer().setQuestionId(kRootQuestion);
    call.setInterfaceId(method.getContainingInterface().getProto().getId());
    call.setMethodId(method.getOrdinal());
    return call.initParams();
}

int remainingMilliseconds(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

} // namespace

std::unique_ptr<HostilePeer> HostilePeer::connect(uint16_t port, const std::string& sourceAddress) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return nullptr;
    }
    auto peer = std::unique_ptr<HostilePeer>(new HostilePeer(fd));
    sockaddr_in source{};
    source.sin_family = AF_INET;
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    if (inet_pton(AF_INET, sourceAddress.c_str(), &source.sin_addr) != 1 ||
        inet_pton(AF_INET, "127.0.0.1", &server.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        return nullptr;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return peer;
}

HostilePeer::~HostilePeer() {
    ::close(fd_);
}

HostilePeer::Bytes HostilePeer::bootstrap(uint32_t question) {
    capnp::MallocMessageBuilder message;
    message.initRoot<capnp::rpc::Message>().initBootstrap().setQuestionId(question);
    return framed(message);
}

HostilePeer::Bytes HostilePeer::call(uint32_t question, std::string_view method) {
    capnp::MallocMessageBuilder message;
    initCall(message.initRoot<capnp::rpc::Message>(), question, methodNamed(method));
    return framed(message);
}

HostilePeer::Bytes HostilePeer::callWithText(uint32_t question, std::string_view method,
                                             std::string_view text) {
    const auto called = methodNamed(method);
    capnp::MallocMessageBuilder message;
    auto params = initCall(message.initRoot<capnp::rpc::Message>(), question, called)
                      .getContent()
                      .initAs<capnp::DynamicStruct>(called.getParamType());
    params.set(called.getParamType().getFields()[0], capnp::Text::Reader(text.data(), text.size()));
    return framed(message);
}

HostilePeer::Bytes HostilePeer::callWithNumber(uint32_t question, std::string_view method,
                                               double number) {
    const auto called = methodNamed(method);
    capnp::MallocMessageBuilder message;
    auto params = initCall(message.initRoot<capnp::rpc::Message>(), question, called)
                      .getContent()
                      .initAs<capnp::DynamicStruct>(called.getParamType());
    const auto field = called.getParamType().getFields()[0];
    if (field.getType().isFloat64() || field.getType().isFloat32()) {
        params.set(field, number);
    } else {
        params.set(field, int64_t(number));
    }
    return framed(message);
}

HostilePeer::Bytes HostilePeer::registerClient(uint32_t question, uint32_t exportId) {
    capnp::MallocMessageBuilder message;
    auto payload =
        initCall(message.initRoot<capnp::rpc::Message>(), question, methodNamed("registerClient"));
    // The parameter points at entry 0 of the capability table, which names
    // the client as an object of this peer.
    capnp::BuilderCapabilityTable table;
    table.imbue(payload.getContent())
        .initAs<ondara::wire::KTRServiceThreadProtocol::RegisterClientParams>()
        .setClient(ondara::wire::KTRServiceClientProtocol::Client(capnp::newBrokenCap("ours")));
    payload.initCapTable(1)[0].setSenderHosted(exportId);
    return framed(message);
}

HostilePeer::Bytes HostilePeer::capabilityFlood(uint32_t question, uint32_t capabilities) {
    capnp::MallocMessageBuilder message;
    auto payload = initCall(message.initRoot<capnp::rpc::Message>(), question,
                            methodNamed("numberOfAvailableSensors"));
    auto table = payload.initCapTable(capabilities);
    for (uint32_t index = 0; index < capabilities; ++index) {
        table[index].setSenderHosted(index);
    }
    return framed(message);
}

HostilePeer::Bytes HostilePeer::messageStart(uint64_t words) {
    // One segment: the count less one, then the segment's size in words.
    const std::array<uint32_t, 2> table = {0, uint32_t(words)};
    return Bytes(reinterpret_cast<const char*>(table.data()), sizeof table);
}

HostilePeer::Bytes HostilePeer::finish(uint32_t question) {
    capnp::MallocMessageBuilder message;
    message.initRoot<capnp::rpc::Message>().initFinish().setQuestionId(question);
    return framed(message);
}

size_t HostilePeer::send(const Bytes& bytes, Milliseconds limit) {
    const auto end = Clock::now() + limit;
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t count =
            ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0) {
            sent += size_t(count);
            continue;
        }
        if (count < 0 && errno != EAGAIN && errno != EINTR) {
            break; // the server closed the connection
        }
        pollfd writable{fd_, POLLOUT, 0};
        if (::poll(&writable, 1, remainingMilliseconds(end)) <= 0) {
            break;
        }
    }
    return sent;
}

void HostilePeer::finishSending() {
    ::shutdown(fd_, SHUT_WR);
}

std::optional<std::string> HostilePeer::receiveUntilClosed(Milliseconds limit) {
    const auto end = Clock::now() + limit;
    std::string received;
    std::array<char, 65536> buffer;
    for (;;) {
        const ssize_t count = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (count == 0 || (count < 0 && errno == ECONNRESET)) {
            return received;
        }
        if (count > 0) {
            received.append(buffer.data(), size_t(count));
            continue;
        }
        pollfd readable{fd_, POLLIN, 0};
        if (remainingMilliseconds(end) == 0 ||
            ::poll(&readable, 1, remainingMilliseconds(end)) <= 0) {
            return std::nullopt;
        }
    }
}

size_t HostilePeer::countMessagesReceivedFor(Milliseconds span) {
    const auto end = Clock::now() + span;
    size_t messages = 0;
    std::array<char, 65536> buffer;
    while (remainingMilliseconds(end) > 0) {
        pollfd readable{fd_, POLLIN, 0};
        if (::poll(&readable, 1, remainingMilliseconds(end)) <= 0) {
            continue;
        }
        const ssize_t count = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (count <= 0) {
            if (count == 0 || errno != EAGAIN) {
                break;
            }
            continue;
        }
        unread_.append(buffer.data(), size_t(count));
        // Each message: its segment count less one, the segments' sizes in
        // words (padded to a whole word), then the segments.
        for (;;) {
            if (unread_.size() < 4) {
                break;
            }
            uint32_t segments = 0;
            std::memcpy(&segments, unread_.data(), 4);
            ++segments;
            const size_t table = (4 + 4 * size_t(segments) + 7) / 8 * 8;
            if (unread_.size() < table) {
                break;
            }
            size_t words = 0;
            for (uint32_t index = 0; index < segments; ++index) {
                uint32_t size = 0;
                std::memcpy(&size, unread_.data() + 4 + 4 * index, 4);
                words += size;
            }
            if (unread_.size() < table + 8 * words) {
                break;
            }
            unread_.erase(0, table + 8 * words);
            ++messages;
        }
    }
    return messages;
}

bool HostilePeer::wasClosedByServer() const {
    pollfd closing{fd_, POLLRDHUP, 0};
    return ::poll(&closing, 1, 0) > 0 && (closing.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

size_t HostilePeer::discardWhatArrived() {
    std::array<char, 65536> buffer;
    size_t total = 0;
    for (;;) {
        const ssize_t count = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (count <= 0) {
            return total;
        }
        total += size_t(count);
    }
}

namespace {

size_t statusKiB(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) {
            return std::stoul(line.substr(field.size() + 1));
        }
    }
    return 0;
}

} // namespace

size_t residentKiB(pid_t pid) {
    return statusKiB(pid, "VmRSS");
}

size_t peakResidentKiB(pid_t pid) {
    return statusKiB(pid, "VmHWM");
}

} // namespace ondara::test
