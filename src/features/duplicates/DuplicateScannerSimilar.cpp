// The look-alike photos: a picture's print and the grouping around seeds.

#include "DuplicateScanner.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// How the print's unit length is shared out (squared): the layout of light
// and shade, the brightness and the colour of the picture's four quarters,
// and its contrast. The layout alone cannot tell an orange-to-purple sunset
// from a navy-to-black night sky, both dark towards the bottom; the rest
// can, and a copy that is only re-encoded, resized or trimmed keeps them all.
constexpr double layoutShare = 0.5;
constexpr double lightShare = 0.2;
constexpr double colourShare = 0.2;
constexpr double contrastShare = 0.1;

// A value on a scale as a pair at `share` of the print's squared length: its
// place on the scale is an angle from 0 to a half turn, so the pair's length
// never changes and two values lie as far apart as their places on the
// scale, most when at its two ends.
void appendOnScale(std::vector<float>& print, double value, double low, double high, double share)
{
    const double angle = std::numbers::pi * std::clamp((value - low) / (high - low), 0.0, 1.0);
    const double length = std::sqrt(share);
    print.push_back(float(length * std::cos(angle)));
    print.push_back(float(length * std::sin(angle)));
}

// The marks of a mostly plain picture, of unit length; nothing for a
// picture with less plain background than `plainShare` (or none at all).
std::optional<std::vector<float>> marksOf(const QImage& picture)
{
    constexpr int rows = DuplicateScanner::markRows, columns = DuplicateScanner::markColumns;
    // Four pixels a cell each way: fine enough to see lines of text and
    // the words in them, coarse enough that a resized or re-encoded copy
    // lands on the same cells.
    constexpr int cell = 4, width = columns * cell, height = rows * cell;
    const QImage small = picture.convertToFormat(QImage::Format_RGB32)
                             .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    std::vector<double> lum(size_t(width * height));
    int histogram[64] = {};
    for (int y = 0; y < height; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(small.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const double l = 0.299 * qRed(row[x]) + 0.587 * qGreen(row[x]) + 0.114 * qBlue(row[x]);
            lum[size_t(y * width + x)] = l;
            ++histogram[std::min(63, int(l / 4))];
        }
    }
    // The background: the commonest shade, as the mean of the pixels near it.
    const int peak = int(std::max_element(std::begin(histogram), std::end(histogram)) - std::begin(histogram));
    double sum = 0;
    int count = 0;
    for (double l : lum)
        if (std::abs(std::min(63, int(l / 4)) - peak) <= 1) {
            sum += l;
            ++count;
        }
    const double background = sum / count;
    int plain = 0;
    std::vector<double> cells(size_t(DuplicateScanner::markLength), 0.0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double ink = std::abs(lum[size_t(y * width + x)] - background) - DuplicateScanner::plainTolerance;
            if (ink <= 0)
                ++plain;
            else
                cells[size_t((y / cell) * columns + x / cell)] += ink;
        }
    if (plain < DuplicateScanner::plainShare * width * height)
        return std::nullopt;
    double squares = 0;
    for (double c : cells)
        squares += c * c;
    if (!(squares > 1e-6))
        return std::nullopt;
    const double scale = 1 / std::sqrt(squares);
    std::vector<float> marks;
    marks.reserve(cells.size());
    for (double c : cells)
        marks.push_back(float(c * scale));
    return marks;
}

} // namespace

std::optional<std::vector<float>> DuplicateScanner::featurePrint(const QImage& picture)
{
    if (picture.isNull() || picture.width() < 1 || picture.height() < 1)
        return std::nullopt;
    // Squeezed to a square: a print compares pictures, not shapes of frames,
    // so a resized copy gives the same print.
    const QImage small = picture.convertToFormat(QImage::Format_RGB32)
                             .scaled(printSide, printSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    constexpr int half = printSide / 2;
    double lum[printSide][printSide];
    // Per quarter (top left, top right, bottom left, bottom right): the sums
    // of luminance, of red against green and of yellow against blue.
    double light[4] = {}, redGreen[4] = {}, yellowBlue[4] = {};
    double mean = 0;
    for (int y = 0; y < printSide; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(small.constScanLine(y));
        for (int x = 0; x < printSide; ++x) {
            const double r = qRed(row[x]), g = qGreen(row[x]), b = qBlue(row[x]);
            lum[y][x] = 0.299 * r + 0.587 * g + 0.114 * b;
            const int quarter = (y / half) * 2 + x / half;
            light[quarter] += lum[y][x];
            redGreen[quarter] += r - g;
            yellowBlue[quarter] += (r + g) / 2 - b;
            mean += lum[y][x];
        }
    }
    mean /= printSide * printSide;
    double variance = 0;
    for (int y = 0; y < printSide; ++y)
        for (int x = 0; x < printSide; ++x)
            variance += (lum[y][x] - mean) * (lum[y][x] - mean);
    const double spread = std::sqrt(variance / (printSide * printSide));

    // The layout: the low block of the luminance's 2-D DCT-II. Its basis for
    // the kept frequencies is made once.
    static const auto basis = [] {
        std::vector<double> b(size_t(printBlock * printSide));
        for (int u = 0; u < printBlock; ++u)
            for (int x = 0; x < printSide; ++x)
                b[size_t(u * printSide + x)] = std::cos(std::numbers::pi * (2 * x + 1) * u / (2.0 * printSide));
        return b;
    }();
    // Rows first, then columns, for the low block only.
    double rows[printSide][printBlock];
    for (int y = 0; y < printSide; ++y)
        for (int u = 0; u < printBlock; ++u) {
            double s = 0;
            for (int x = 0; x < printSide; ++x)
                s += lum[y][x] * basis[size_t(u * printSide + x)];
            rows[y][u] = s;
        }
    std::vector<double> layout;
    layout.reserve(printBlock * printBlock - 1);
    double sum = 0;
    for (int v = 0; v < printBlock; ++v)
        for (int u = 0; u < printBlock; ++u) {
            if (u == 0 && v == 0)
                continue; // the mean brightness, which the quarters carry
            double s = 0;
            for (int y = 0; y < printSide; ++y)
                s += rows[y][u] * basis[size_t(v * printSide + y)];
            layout.push_back(s);
            sum += s * s;
        }
    // A flat picture has no layout to compare by.
    if (!(sum > 1e-6))
        return std::nullopt;

    std::vector<float> print;
    print.reserve(printLength + markLength);
    const double scale = std::sqrt(layoutShare / sum);
    for (double s : layout)
        print.push_back(float(s * scale));
    constexpr double perQuarter = half * half;
    for (int q = 0; q < 4; ++q) {
        appendOnScale(print, light[q] / perQuarter, 0, 255, lightShare / 4);
        // Mean colours further from grey than half the range are rare
        // enough to share the scale's end.
        appendOnScale(print, redGreen[q] / perQuarter, -127.5, 127.5, colourShare / 8);
        appendOnScale(print, yellowBlue[q] / perQuarter, -127.5, 127.5, colourShare / 8);
    }
    appendOnScale(print, spread, 0, 127.5, contrastShare);
    // Two screenshots of a line of text at one place and size have the same
    // smudge for a layout; their marks tell them apart.
    if (const std::optional<std::vector<float>> marks = marksOf(picture))
        print.insert(print.end(), marks->begin(), marks->end());
    return print;
}

float DuplicateScanner::distance(const std::vector<float>& a, const std::vector<float>& b)
{
    const size_t m = std::min(a.size(), b.size());
    float s = 0;
    for (size_t i = 0; i < m; ++i) {
        const float d = a[i] - b[i];
        s += d * d;
    }
    return std::sqrt(s);
}

bool DuplicateScanner::within(const std::vector<float>& a, const std::vector<float>& b, float threshold)
{
    const size_t m = std::min(a.size(), b.size());
    const float limit = threshold * threshold;
    float s = 0;
    // The layout first: most pairs are told apart by it, before any marks.
    for (size_t i = 0; i < m; ++i) {
        const float d = a[i] - b[i];
        s += d * d;
        if (s > limit)
            return false;
    }
    return s <= limit; // not-a-number never is
}

QList<QList<FileItem>> DuplicateScanner::similarGroups(const QList<FileItem>& items,
                                                       const QHash<QString, std::vector<float>>& prints,
                                                       float threshold, std::stop_token stop)
{
    QList<FileItem> usable;
    std::vector<const std::vector<float>*> vectors;
    for (const FileItem& item : items) {
        const auto it = prints.constFind(item.path);
        if (it == prints.constEnd())
            continue;
        usable.append(item);
        vectors.push_back(&*it);
    }
    const qsizetype n = usable.size();
    if (n < 2)
        return {};
    std::vector<bool> placed(size_t(n), false);
    QList<QList<FileItem>> groups;
    for (qsizetype i = 0; i < n; ++i) {
        if (placed[size_t(i)])
            continue;
        if (i % 128 == 0 && stop.stop_requested())
            return {};
        std::vector<qsizetype> members{i};
        for (qsizetype j = i + 1; j < n; ++j) {
            if (placed[size_t(j)])
                continue;
            if (within(*vectors[size_t(i)], *vectors[size_t(j)], threshold))
                members.push_back(j);
        }
        if (members.size() < 2)
            continue;
        QList<FileItem> group;
        for (qsizetype m : members) {
            placed[size_t(m)] = true;
            group.append(usable[m]);
        }
        groups.append(group);
    }
    return groups;
}
