#include "app/qt/TitleIcon.h"

#include "qtsupport/QtText.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace ondara::app {

namespace {

struct Run {
    QString text;
    QColor color;
    QFont font;
};
using Row = std::vector<Run>;

QFont fontOf(const Font& font, double pixelSize) {
    QFont qfont;
    if (!font.isSystemFont()) {
        qfont.setFamily(qtText(font.name));
    }
    qfont.setBold(true); // thin strokes vanish at tray sizes
    qfont.setPixelSize(std::max(1, int(pixelSize)));
    return qfont;
}

double widthOf(const Row& row) {
    double width = 0;
    for (const auto& run : row) {
        width += QFontMetricsF(run.font).horizontalAdvance(run.text);
    }
    return width;
}

Row rowOf(const std::vector<StyledText::Piece>& pieces, size_t begin, size_t end,
          double pixelSize) {
    Row row;
    for (size_t index = begin; index < end; ++index) {
        const auto& piece = pieces[index];
        QString text = qtText(piece.text);
        while (row.empty() && !text.isEmpty() && text.front().isSpace()) {
            text.remove(0, 1); // a row starts with its text
        }
        if (row.empty() && text.isEmpty()) {
            continue;
        }
        const RGBA rgba = piece.color.rgba();
        row.push_back({text, QColor::fromRgbF(rgba.red, rgba.green, rgba.blue, rgba.alpha),
                       fontOf(piece.font, pixelSize)});
    }
    return row;
}

// Draws a row centred on `centerY`; a row wider than the icon is squeezed
// horizontally rather than made lower, so that it stays legible longer.
void drawRow(QPainter& painter, const Row& row, double centerY, double side) {
    const double width = widthOf(row);
    const double squeeze = width > side ? side / width : 1.0;
    painter.save();
    painter.translate(std::max(0.0, (side - width * squeeze) / 2), 0);
    painter.scale(squeeze, 1.0);
    double x = 0;
    for (const auto& run : row) {
        painter.setFont(run.font);
        painter.setPen(run.color);
        const QFontMetricsF metrics(run.font);
        painter.drawText(QPointF(x, centerY + (metrics.ascent() - metrics.descent()) / 2),
                         run.text);
        x += metrics.horizontalAdvance(run.text);
    }
    painter.restore();
}

} // namespace

QImage paintTitleIcon(const StyledText& title, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const auto& pieces = title.pieces;
    if (pieces.empty()) {
        return image;
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const Row oneRow = rowOf(pieces, 0, pieces.size(), side * 0.7);
    if (widthOf(oneRow) <= side || pieces.size() == 1) {
        drawRow(painter, oneRow, side / 2.0, side);
        return image;
    }
    // Two rows, split where the first row's width comes closest to half.
    const double halfRow = widthOf(rowOf(pieces, 0, pieces.size(), side * 0.5)) / 2;
    size_t split = 1;
    double best = 1e9;
    for (size_t candidate = 1; candidate < pieces.size(); ++candidate) {
        const double distance =
            std::abs(widthOf(rowOf(pieces, 0, candidate, side * 0.5)) - halfRow);
        if (distance < best) {
            best = distance;
            split = candidate;
        }
    }
    const Row top = rowOf(pieces, 0, split, side * 0.5);
    const Row bottom = rowOf(pieces, split, pieces.size(), side * 0.5);
    drawRow(painter, top, side * 0.25, side);
    drawRow(painter, bottom, side * 0.75, side);
    return image;
}

QImage paintLiteIcon(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // A thermometer: a stem and a bulb, filled red to the middle.
    const double unit = side / 16.0;
    painter.setPen(QPen(QColor(60, 60, 60), unit));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(6.5 * unit, 1.5 * unit, 3 * unit, 10 * unit), 1.5 * unit,
                            1.5 * unit);
    painter.setBrush(QColor(210, 30, 30));
    painter.drawEllipse(QRectF(5 * unit, 9.5 * unit, 6 * unit, 6 * unit));
    painter.setPen(Qt::NoPen);
    painter.drawRect(QRectF(7.3 * unit, 6 * unit, 1.4 * unit, 5 * unit));
    return image;
}

} // namespace ondara::app
