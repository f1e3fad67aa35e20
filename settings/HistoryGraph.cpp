#include "settings/HistoryGraph.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>

#include "history/PlotDecimation.h"

namespace ondara::settings {

namespace {

// Room for the value labels on the left and the time labels below.
constexpr double kLeftMargin = 58;
constexpr double kRightMargin = 14;
constexpr double kTopMargin = 10;
constexpr double kBottomMargin = 26;

// A step of 1, 2 or 5 times a power of ten that cuts `range` into about five.
double niceStep(double range) {
    const double rough = range / 5;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double factor : {1.0, 2.0, 5.0}) {
        if (rough <= factor * power) {
            return factor * power;
        }
    }
    return 10 * power;
}

// The first step, in seconds, that cuts `span` into at most eight.
double timeStep(double span) {
    static constexpr double kSteps[] = {60,   120,  300,   600,   900,   1800,
                                        3600, 7200, 10800, 21600, 43200, 86400};
    for (const double step : kSteps) {
        if (span / step <= 8) {
            return step;
        }
    }
    return 86400 * std::ceil(span / (8 * 86400));
}

QString timeLabel(double time, double step, double now, bool absolute) {
    if (!absolute) {
        const double back = std::round(now - time);
        if (back <= 0) {
            return QStringLiteral("now");
        }
        if (step < 3600) {
            return QStringLiteral("-%1 min").arg(back / 60);
        }
        if (step < 86400) {
            return QStringLiteral("-%1 h").arg(back / 3600);
        }
        return QStringLiteral("-%1 d").arg(back / 86400);
    }
    const auto date = QDateTime::fromSecsSinceEpoch(qint64(std::llround(time)));
    return date.toString(step < 86400 ? QStringLiteral("HH:mm") : QStringLiteral("MM-dd"));
}

QString valueLabel(double value, double step) {
    const int decimals = step >= 1 ? 0 : int(std::ceil(-std::log10(step)));
    return QString::number(value, 'f', decimals);
}

// The index of the reading nearest to `time`, if it is no further from it
// than from its neighbour (a cursor beyond the readings reads nothing).
std::optional<size_t> nearestReading(const std::vector<double>& times, double time) {
    if (times.empty()) {
        return std::nullopt;
    }
    const auto after = std::lower_bound(times.begin(), times.end(), time);
    size_t index = size_t(after - times.begin());
    if (index == times.size() || (index > 0 && time - times[index - 1] < times[index] - time)) {
        --index;
    }
    const double spacing = times.size() < 2           ? 0
                           : index + 1 < times.size() ? times[index + 1] - times[index]
                                                      : times[index] - times[index - 1];
    if (std::abs(times[index] - time) > std::max(spacing, 1.0)) {
        return std::nullopt;
    }
    return index;
}

} // namespace

HistoryGraph::HistoryGraph(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setMinimumSize(320, 200);
}

void HistoryGraph::setTimes(double from, double to) {
    from_ = from;
    to_ = to > from ? to : from + 1;
    fitValues();
}

void HistoryGraph::setCurves(std::vector<GraphCurve> curves) {
    curves_ = std::move(curves);
    fitValues();
}

void HistoryGraph::setBackground(const QColor& color) {
    background_ = color;
    update();
}

void HistoryGraph::setFitsReadingsOnly(bool fits) {
    fitsReadingsOnly_ = fits;
    fitValues();
}

void HistoryGraph::setShowsAbsoluteTimes(bool absolute) {
    absoluteTimes_ = absolute;
    update();
}

void HistoryGraph::fitValues() {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const auto& curve : curves_) {
        for (size_t index = 0; index < curve.times.size(); ++index) {
            const double value = curve.values[index];
            if (curve.times[index] >= from_ && curve.times[index] <= to_ && std::isfinite(value)) {
                low = std::min(low, value);
                high = std::max(high, value);
            }
        }
        if (!fitsReadingsOnly_) {
            for (const double limit : curve.limits) {
                low = std::min(low, limit);
                high = std::max(high, limit);
            }
        }
    }
    if (!(low <= high)) {
        low = 0;
        high = 1;
    }
    const double padding = std::max((high - low) * 0.05, 0.5);
    valueStep_ = niceStep(high - low + 2 * padding);
    lowest_ = std::floor((low - padding) / valueStep_) * valueStep_;
    highest_ = std::ceil((high + padding) / valueStep_) * valueStep_;
    paths_.clear();
    update();
}

QRectF HistoryGraph::plotAreaOf(QSize size) {
    return QRectF(kLeftMargin, kTopMargin, std::max(1.0, size.width() - kLeftMargin - kRightMargin),
                  std::max(1.0, size.height() - kTopMargin - kBottomMargin));
}

QPointF HistoryGraph::positionOf(double time, double value) const {
    const auto area = plotArea();
    return {area.left() + (time - from_) / (to_ - from_) * area.width(),
            area.bottom() - (value - lowest_) / (highest_ - lowest_) * area.height()};
}

double HistoryGraph::timeAt(double x) const {
    const auto area = plotArea();
    return from_ + (x - area.left()) / area.width() * (to_ - from_);
}

QString HistoryGraph::readOutAt(double time) const {
    std::optional<double> shownTime;
    QStringList readings;
    for (const auto& curve : curves_) {
        const auto index = nearestReading(curve.times, time);
        const bool hasValue = index && std::isfinite(curve.values[*index]);
        if (index && !shownTime) {
            shownTime = curve.times[*index];
        }
        readings << curve.name + QStringLiteral(": ") +
                        (hasValue && curve.valueText ? curve.valueText(curve.values[*index])
                                                     : QStringLiteral("no reading"));
    }
    const auto date = QDateTime::fromSecsSinceEpoch(qint64(std::llround(shownTime.value_or(time))));
    return date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral("   ") +
           readings.join(QStringLiteral("   "));
}

const std::vector<std::vector<QPolygonF>>& HistoryGraph::pathsFor(const QRectF& area) {
    if (!paths_.empty() && pathsArea_ == area) {
        return paths_;
    }
    pathsArea_ = area;
    paths_.clear();
    const double perSecond = area.width() / (to_ - from_);
    const double perValue = area.height() / (highest_ - lowest_);
    for (const auto& curve : curves_) {
        auto& runs = paths_.emplace_back();
        for (const auto& run : history::decimatedRuns(curve.times, curve.values, from_, to_,
                                                      size_t(std::ceil(area.width())))) {
            QPolygonF& path = runs.emplace_back();
            path.reserve(qsizetype(run.size()));
            // On a pixel row's middle and between two columns: a thin line
            // stays crisp and its joints are drawn whole.
            for (const auto& point : run) {
                path.append({std::round(area.left() + (point.time - from_) * perSecond),
                             std::floor(area.bottom() - (point.value - lowest_) * perValue) + 0.5});
            }
        }
    }
    return paths_;
}

void HistoryGraph::drawGrid(QPainter& painter, const QRectF& area) const {
    const QColor line = background_.darker(120);
    const QColor text = palette().color(QPalette::WindowText);
    painter.setFont(font());
    for (double value = lowest_; value <= highest_ + valueStep_ / 2; value += valueStep_) {
        const double y = area.bottom() - (value - lowest_) / (highest_ - lowest_) * area.height();
        painter.setPen(line);
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        painter.setPen(text);
        painter.drawText(QRectF(0, y - 8, kLeftMargin - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
                         valueLabel(value, valueStep_));
    }
    // Clock times on whole steps of the local time; times back from now on
    // whole steps back.
    const double step = timeStep(to_ - from_);
    const double offset = QDateTime::fromSecsSinceEpoch(qint64(from_)).offsetFromUtc();
    const double first = absoluteTimes_ ? std::ceil((from_ + offset) / step) * step - offset
                                        : to_ - std::floor((to_ - from_) / step) * step;
    for (double time = first; time <= to_ + step / 1000; time += step) {
        const double x = area.left() + (time - from_) / (to_ - from_) * area.width();
        painter.setPen(line);
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        painter.setPen(text);
        painter.drawText(QRectF(x - 40, area.bottom() + 4, 80, kBottomMargin - 4),
                         Qt::AlignHCenter | Qt::AlignTop,
                         timeLabel(time, step, to_, absoluteTimes_));
    }
}

void HistoryGraph::draw(QPainter& painter, QSize size) {
    const QRectF area = plotAreaOf(size);
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), palette().color(QPalette::Window));
    painter.fillRect(area, background_);
    drawGrid(painter, area);
    painter.save();
    painter.setClipRect(area);
    painter.setRenderHint(QPainter::Antialiasing);
    const double perValue = area.height() / (highest_ - lowest_);
    for (const auto& curve : curves_) {
        QPen dashed(curve.color, 1, Qt::DashLine);
        painter.setPen(dashed);
        for (const double limit : curve.limits) {
            const double y = std::floor(area.bottom() - (limit - lowest_) * perValue) + 0.5;
            painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        }
    }
    const auto& paths = pathsFor(area);
    for (size_t index = 0; index < curves_.size(); ++index) {
        // One pixel wide: the raster engine's fast path for thin lines.
        QPen pen(curves_[index].color, 1);
        for (const auto& path : paths[index]) {
            if (path.size() == 1) {
                // A reading between two gaps.
                QPen dot(pen);
                dot.setWidthF(4);
                painter.setPen(dot);
                painter.drawPoint(path.front());
            } else {
                painter.setPen(pen);
                painter.drawPolyline(path);
            }
        }
    }
    if (cursorTime_) {
        const double x = area.left() + (*cursorTime_ - from_) / (to_ - from_) * area.width();
        painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
    painter.restore();
}

void HistoryGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    draw(painter, size());
}

void HistoryGraph::moveCursorTo(std::optional<double> time) {
    cursorTime_ = time;
    update();
    if (onReadOut) {
        onReadOut(time ? readOutAt(*time) : QString());
    }
}

void HistoryGraph::mouseMoveEvent(QMouseEvent* event) {
    const auto position = event->position();
    if (plotArea().contains(position)) {
        moveCursorTo(timeAt(position.x()));
    } else if (cursorTime_) {
        moveCursorTo(std::nullopt);
    }
}

void HistoryGraph::leaveEvent(QEvent*) {
    if (cursorTime_) {
        moveCursorTo(std::nullopt);
    }
}

} // namespace ondara::settings
