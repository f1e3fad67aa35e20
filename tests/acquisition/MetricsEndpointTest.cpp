#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daemon/MetricsEndpoint.h"
#include "sensors/KTRSensorTypes.h"
#include "tests/acquisition/AcquisitionTestSupport.h"

namespace {

using namespace ondara::test;
using ondara::daemon::CachedMetricsText;
using ondara::daemon::MetricsEndpoint;
using ondara::readings::MachineReadings;

// One sensor at `value` degrees, or without a reading.
MachineReadings machineWithReading(std::optional<double> value) {
    MachineReadings machine{"MacPro5,1", "C07DC1234EUH", {}};
    machine.sensors.push_back({"zorvak.dts.0", "CPU Core 01", "", KTRQuantityTypeTemperature, "C",
                               std::nullopt, value, std::nullopt, std::nullopt, std::nullopt});
    return machine;
}

// A clock that moves on by a quarter of a second each time it is asked.
class QuarterSecondsPerLook final : public kj::MonotonicClock {
  public:
    kj::TimePoint now() const override { return time_ += 250 * kj::MILLISECONDS; }

  private:
    mutable kj::TimePoint time_ = kj::origin<kj::TimePoint>();
};

TEST(CachedMetricsText, ReadsAtMostOncePerIntervalAndCountsClientsAtEveryScrape) {
    kj::TimerImpl clock(kj::origin<kj::TimePoint>());
    QuarterSecondsPerLook stopwatch;
    int reads = 0;
    size_t clients = 0;
    CachedMetricsText metrics(
        clock, 1 * kj::SECONDS, [&] { return machineWithReading(40 + ++reads); },
        [&] { return clients; }, stopwatch);
    const auto sample = [](int degrees) {
        return "ondara_temperature_celsius{sensor=\"zorvak.dts.0\",location=\"CPU Core 01\","
               "machine=\"C07DC1234EUH\"} " +
               std::to_string(degrees) + "\n";
    };
    EXPECT_THAT(metrics.text(), ::testing::HasSubstr(sample(41)));
    clock.advanceTo(clock.now() + 999 * kj::MILLISECONDS);
    clients = 2;
    const std::string text = metrics.text();
    EXPECT_THAT(text, ::testing::HasSubstr(sample(41)));
    EXPECT_THAT(text, ::testing::EndsWith("# TYPE ondara_up gauge\n"
                                          "# HELP ondara_up Whether the last reading of the "
                                          "sensors gave any value.\n"
                                          "ondara_up 1\n"
                                          "# TYPE ondara_scrape_duration_seconds gauge\n"
                                          "# UNIT ondara_scrape_duration_seconds seconds\n"
                                          "# HELP ondara_scrape_duration_seconds How long the "
                                          "last reading of the sensors took.\n"
                                          "ondara_scrape_duration_seconds 0.25\n"
                                          "# TYPE ondara_clients_connected gauge\n"
                                          "# HELP ondara_clients_connected Clients connected to "
                                          "this computer's acquisition center.\n"
                                          "ondara_clients_connected 2\n"
                                          "# EOF\n"));
    clock.advanceTo(clock.now() + 1 * kj::MILLISECONDS);
    EXPECT_THAT(metrics.text(), ::testing::HasSubstr(sample(42)));
    clock.advanceTo(clock.now() + 1 * kj::MINUTES);
    EXPECT_THAT(metrics.text(), ::testing::HasSubstr(sample(43)));
    EXPECT_EQ(reads, 3);
}

TEST(CachedMetricsText, IsDownWhenNoSensorGaveAValue) {
    kj::TimerImpl clock(kj::origin<kj::TimePoint>());
    for (const auto& machine : {machineWithReading(std::nullopt), MachineReadings{}}) {
        CachedMetricsText metrics(
            clock, 1 * kj::SECONDS, [&] { return machine; }, [] { return size_t(0); });
        EXPECT_THAT(metrics.text(), ::testing::HasSubstr("\nondara_up 0\n"));
    }
}

// The endpoint on loopback TCP, scraped by plain sockets on the same loop;
// its clock and its HTTP timeouts run on the test's hand-driven timer.
class RunningMetricsEndpoint : public ::testing::Test {
  protected:
    void SetUp() override {
        auto address = loop.wait(loop.io.provider->getNetwork().parseAddress("127.0.0.1", 0));
        endpoint = std::make_unique<MetricsEndpoint>(loop.timer, address->listen(), metrics);
        serving = std::make_unique<kj::Promise<void>>(endpoint->serve().eagerlyEvaluate(
            [](kj::Exception&& exception) { ADD_FAILURE() << exception.getDescription().cStr(); }));
    }

    kj::Own<kj::AsyncIoStream> connect() {
        auto address =
            loop.wait(loop.io.provider->getNetwork().parseAddress("127.0.0.1", endpoint->port()));
        return loop.wait(address->connect());
    }

    // Everything the server sends until it closes the connection.
    std::string readAll(kj::AsyncIoStream& connection) {
        return std::string(loop.wait(connection.readAllText()).cStr());
    }

    std::string scrape(const std::string& request) {
        auto connection = connect();
        loop.wait(connection->write(request.data(), request.size()));
        // The server keeps a connection for further requests until the
        // scraper closes its side.
        connection->shutdownWrite();
        return readAll(*connection);
    }

    std::unique_ptr<TestLoop> ownLoop = std::make_unique<TestLoop>();
    TestLoop& loop = *ownLoop;
    int reads = 0;
    CachedMetricsText metrics{loop.timer, 1 * kj::SECONDS,
                              [this] {
                                  ++reads;
                                  return machineWithReading(48);
                              },
                              [] { return size_t(1); }};
    // Held through pointers, as the loop is: KJ's objects may throw from
    // their destructors. Dropped before the loop.
    std::unique_ptr<MetricsEndpoint> endpoint;
    std::unique_ptr<kj::Promise<void>> serving;
};

TEST_F(RunningMetricsEndpoint, AnswersScrapesFromOneReadingPerInterval) {
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string answer = scrape(request);
    EXPECT_THAT(answer, ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(answer, ::testing::HasSubstr("Content-Type: application/openmetrics-text; "
                                             "version=1.0.0; charset=utf-8\r\n"));
    EXPECT_THAT(answer, ::testing::HasSubstr("\r\n\r\n# TYPE ondara_temperature_celsius gauge\n"));
    EXPECT_THAT(answer, ::testing::EndsWith("\nondara_clients_connected 1\n# EOF\n"));
    EXPECT_EQ(scrape(request), answer);
    EXPECT_EQ(reads, 1);
    loop.advance(1 * kj::SECONDS);
    scrape("GET /metrics?scraper=2 HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(reads, 2);

    EXPECT_THAT(scrape("GET /metrics/ HTTP/1.1\r\nHost: x\r\n\r\n"),
                ::testing::StartsWith("HTTP/1.1 404 Not Found\r\n"));
    EXPECT_THAT(scrape("DELETE /metrics HTTP/1.1\r\nHost: x\r\n\r\n"),
                ::testing::StartsWith("HTTP/1.1 405 Method Not Allowed\r\n"));
    EXPECT_THAT(scrape("\x16\x03\x01 not HTTP at all\r\n\r\n"),
                ::testing::StartsWith("HTTP/1.1 501 Not Implemented\r\n"));
    EXPECT_EQ(reads, 2);
}

TEST_F(RunningMetricsEndpoint, AnswersRequestsItCannotReadWithAPlainBadRequest) {
    // KJ's server refuses these itself; the answer tells nothing of why.
    for (const std::string request : {
             "GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
             "GET /metrics HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n",
         }) {
        const std::string answer = scrape(request);
        EXPECT_THAT(answer, ::testing::StartsWith("HTTP/1.1 400 Bad Request\r\n")) << request;
        EXPECT_THAT(answer, ::testing::EndsWith("\r\n\r\nBad Request")) << answer;
    }
    EXPECT_EQ(reads, 0);
}

TEST_F(RunningMetricsEndpoint, MakesRoomByClosingTheOldestConnectionThatIsNotBeingAnswered) {
    // Connections that wait for a request that never comes, or that arrives
    // a byte at a time: the head timeout runs on the test's timer, which
    // stands still.
    std::vector<kj::Own<kj::AsyncIoStream>> waiting;
    for (size_t index = 0; index < MetricsEndpoint::kMostConnections; ++index) {
        waiting.push_back(connect());
        if (index % 2 == 1) {
            loop.wait(waiting.back()->write("GET /met", 8));
        }
        loop.poll();
    }
    EXPECT_EQ(endpoint->numberOfConnections(), MetricsEndpoint::kMostConnections);
    EXPECT_THAT(scrape("GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n"),
                ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
    // The first to come went; the others are kept.
    EXPECT_EQ(readAll(*waiting.front()), "");
    loop.poll();
    EXPECT_EQ(endpoint->numberOfConnections(), MetricsEndpoint::kMostConnections - 1);

    // The head timeout closes the others.
    loop.advance(MetricsEndpoint::kHeadTimeout);
    for (size_t index = 1; index < waiting.size(); ++index) {
        EXPECT_THAT(readAll(*waiting[index]),
                    ::testing::AnyOf("", ::testing::StartsWith("HTTP/1.1 408")));
    }
    loop.poll();
    EXPECT_EQ(endpoint->numberOfConnections(), 0u);
}

} // namespace
