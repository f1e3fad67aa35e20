// Opening the week view of 50 sensors (50 x 10080 one-minute readings) in the
// history window, side by side with drawing the same points as one plain
// QPainter polyline per sensor. The week view is what the window does when a
// tab opens: the readings of the span from each long-term history, converted,
// the value axis fitted, each curve reduced to its pixel columns, painted.
// The polyline is the floor: the points already converted, only mapped to
// pixels and drawn, with the same pen. Both paint into an image of the
// graph's size in a window of 1000 x 640 on Qt's offscreen platform. Rounds
// are interleaved (their order alternating) so that the machine's noise falls
// on both alike; each takes per-process CPU time.
//
//   bench_HistoryGraph [rounds] [width height]
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "client/SensorHistoryRing.h"
#include "history/HistorySeries.h"
#include "settings/HistoryGraph.h"

namespace {

constexpr int kSensors = 50;
constexpr uint32_t kValues = 10080;
constexpr double kNow = 1767225600;
// By default the graph of a window of 1000 x 640, beside its sensor list.
QSize graphSize(760, 540);
// A time budget for opening the week view.
constexpr double kTargetSeconds = 0.200;

double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double measure(const std::function<void()>& work) {
    const double start = processSeconds();
    work();
    return processSeconds() - start;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

// A week of temperatures as a computer records them: a daily swing, noise,
// a sensor's own level, and now and then a missing minute or an hour away.
std::vector<ondara::SensorHistoryRing> aWeekOfReadings() {
    std::mt19937 random(36);
    std::normal_distribution<double> noise(0, 0.8);
    std::vector<ondara::SensorHistoryRing> rings;
    for (int sensor = 0; sensor < kSensors; ++sensor) {
        auto ring =
            *ondara::SensorHistoryRing::initWithValueCount(kValues, 60, kNow - kValues * 60.0);
        for (uint32_t minute = 1; minute <= kValues; ++minute) {
            const bool away = (minute / 60) % 41 == 7 || minute % 503 == 0;
            const double value =
                40 + sensor % 20 + 8 * std::sin(minute * 2 * M_PI / 1440) + noise(random);
            ring.setPresentRawValue(away ? -1 : int32_t(std::lround(value)),
                                    kNow - (kValues - minute) * 60.0);
        }
        rings.push_back(std::move(ring));
    }
    return rings;
}

// What the window does when the week's tab opens.
void openTheWeekView(const std::vector<ondara::SensorHistoryRing>& rings, QImage& image) {
    std::vector<ondara::settings::GraphCurve> curves;
    for (size_t index = 0; index < rings.size(); ++index) {
        const auto series = ondara::history::seriesOfSpan(ondara::history::HistorySpan::week, kNow,
                                                          {&rings[index]});
        ondara::settings::GraphCurve curve{QStringLiteral("Sensor %1").arg(index),
                                           QColor::fromHsv(int(index * 7 % 360), 200, 200),
                                           series.times,
                                           {},
                                           {90},
                                           {}};
        curve.values.reserve(series.size());
        for (const int32_t raw : series.rawValues) {
            curve.values.push_back(raw == -1 ? std::numeric_limits<double>::quiet_NaN()
                                             : double(raw));
        }
        curves.push_back(std::move(curve));
    }
    ondara::settings::HistoryGraph graph;
    graph.resize(graphSize);
    graph.setTimes(kNow - 604800, kNow);
    graph.setCurves(std::move(curves));
    QPainter painter(&image);
    graph.draw(painter, graphSize);
}

// The same points, converted beforehand, as plain polylines with the same pen.
struct PlainPoints {
    std::vector<std::vector<std::pair<double, double>>> curves;
};

PlainPoints plainPoints(const std::vector<ondara::SensorHistoryRing>& rings) {
    PlainPoints points;
    for (const auto& ring : rings) {
        const auto series =
            ondara::history::seriesOfSpan(ondara::history::HistorySpan::week, kNow, {&ring});
        auto& curve = points.curves.emplace_back();
        for (size_t index = 0; index < series.size(); ++index) {
            if (series.rawValues[index] != -1) {
                curve.emplace_back(series.times[index], double(series.rawValues[index]));
            }
        }
    }
    return points;
}

void drawPlainPolylines(const PlainPoints& points, QImage& image) {
    QPainter painter(&image);
    painter.fillRect(image.rect(), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing);
    const double width = graphSize.width(), height = graphSize.height();
    int hue = 0;
    for (const auto& curve : points.curves) {
        QPolygonF line;
        line.reserve(qsizetype(curve.size()));
        for (const auto& [time, value] : curve) {
            line.append({(time - (kNow - 604800)) / 604800 * width, height - (value - 20) * 6});
        }
        QPen pen(QColor::fromHsv(hue, 200, 200), 1);
        hue = (hue + 7) % 360;
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.drawPolyline(line);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    if (argc > 3) {
        graphSize = QSize(std::max(320, std::atoi(argv[2])), std::max(200, std::atoi(argv[3])));
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    char name[] = "bench_HistoryGraph";
    char* qtArgv[] = {name, nullptr};
    QApplication application(qtArgc, qtArgv);

    const auto rings = aWeekOfReadings();
    const auto points = plainPoints(rings);
    QImage image(graphSize, QImage::Format_ARGB32_Premultiplied);
    // One untimed round of each: fonts, caches.
    openTheWeekView(rings, image);
    drawPlainPolylines(points, image);

    std::vector<double> week, plain, ratios;
    for (int round = 0; round < rounds; ++round) {
        double weekSeconds = 0, plainSeconds = 0;
        const auto weekRun = [&] { weekSeconds = measure([&] { openTheWeekView(rings, image); }); };
        const auto plainRun = [&] {
            plainSeconds = measure([&] { drawPlainPolylines(points, image); });
        };
        if (round % 2 == 0) {
            weekRun();
            plainRun();
        } else {
            plainRun();
            weekRun();
        }
        week.push_back(weekSeconds);
        plain.push_back(plainSeconds);
        ratios.push_back(weekSeconds / plainSeconds);
    }
    std::printf("%d sensors x %u readings, graph %d x %d, %d rounds (CPU time of the process)\n",
                kSensors, kValues, graphSize.width(), graphSize.height(), rounds);
    std::printf("%-26s %10s %10s %10s\n", "", "p10", "median", "p90");
    const auto row = [](const char* what, const std::vector<double>& values, double scale) {
        std::printf("%-26s %10.2f %10.2f %10.2f\n", what, percentile(values, 0.1) * scale,
                    percentile(values, 0.5) * scale, percentile(values, 0.9) * scale);
    };
    row("week view, ms", week, 1e3);
    row("plain polylines, ms", plain, 1e3);
    row("ratio week / polylines", ratios, 1);
    const double median = percentile(week, 0.5);
    std::printf("target: the week view within %.0f ms: %s\n", kTargetSeconds * 1e3,
                median <= kTargetSeconds ? "met" : "NOT MET");
    return median <= kTargetSeconds ? 0 : 1;
}
