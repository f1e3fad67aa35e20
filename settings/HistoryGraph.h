#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QColor>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;

namespace ondara::settings {

// One sensor's readings as the graph draws them.
struct GraphCurve {
    QString name;
    QColor color;
    // Seconds since 1970, ascending; a value that is not a number is a
    // missing reading, drawn as a gap.
    std::vector<double> times;
    std::vector<double> values;
    // The alert limits, drawn as dashed lines in the curve's colour.
    std::vector<double> limits;
    // A value with its unit, as the read-out shows it.
    std::function<QString(double)> valueText;
};

// The readings of a span of time as lines: time across, value up, a grid with
// labelled times and values, each curve reduced to the pixel columns it is
// drawn in (so that a week of minutes costs what its width costs), and a
// read-out of the readings under the cursor.
class HistoryGraph : public QWidget {
  public:
    explicit HistoryGraph(QWidget* parent = nullptr);

    // The times shown, from left to right.
    void setTimes(double from, double to);
    void setCurves(std::vector<GraphCurve> curves);
    void setBackground(const QColor& color);
    // Whether the value axis fits the readings alone, or the limits too.
    void setFitsReadingsOnly(bool fits);
    // Times as clock times ("14:05"), or back from now ("-10 min").
    void setShowsAbsoluteTimes(bool absolute);

    const std::vector<GraphCurve>& curves() const { return curves_; }
    // Where the readings are drawn, in the widget's pixels.
    QRectF plotArea() const { return plotAreaOf(size()); }
    // Where a reading is drawn; and the time at a horizontal position.
    QPointF positionOf(double time, double value) const;
    double timeAt(double x) const;
    // The readings nearest to a time: the time of the first curve's reading
    // ("2026-01-01 14:05:00"), then each curve's name and value.
    QString readOutAt(double time) const;

    // Told the read-out as the cursor moves over the readings; empty text
    // when it leaves them.
    std::function<void(const QString&)> onReadOut;

    // Draws the graph on any device of that size (the widget's paint event,
    // an image).
    void draw(QPainter& painter, QSize size);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    static QRectF plotAreaOf(QSize size);
    void fitValues();
    void moveCursorTo(std::optional<double> time);
    void drawGrid(QPainter& painter, const QRectF& area) const;
    // Each curve's runs in pixels for the plot area, kept until the curves,
    // the times or the area change.
    const std::vector<std::vector<QPolygonF>>& pathsFor(const QRectF& area);

    std::vector<GraphCurve> curves_;
    double from_ = 0;
    double to_ = 1;
    double lowest_ = 0;
    double highest_ = 1;
    double valueStep_ = 0.2;
    QColor background_ = QColor(237, 237, 237);
    bool fitsReadingsOnly_ = false;
    bool absoluteTimes_ = false;
    std::optional<double> cursorTime_;
    std::vector<std::vector<QPolygonF>> paths_;
    QRectF pathsArea_;
};

} // namespace ondara::settings
