// The look-alike photos: a picture's print and the grouping around seeds.

#include "DuplicateScanner.h"

#include <algorithm>
#include <cmath>
#include <numbers>

std::optional<std::vector<float>> DuplicateScanner::printOf(const QImage& picture)
{
    if (picture.isNull() || picture.width() < 1 || picture.height() < 1)
        return std::nullopt;
    // Luminance, squeezed to a square: a print compares pictures, not shapes
    // of frames, so a resized copy gives the same print.
    const QImage small = picture.convertToFormat(QImage::Format_RGB32)
                             .scaled(printSide, printSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double lum[printSide][printSide];
    for (int y = 0; y < printSide; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(small.constScanLine(y));
        for (int x = 0; x < printSide; ++x)
            lum[y][x] = 0.299 * qRed(row[x]) + 0.587 * qGreen(row[x]) + 0.114 * qBlue(row[x]);
    }
    // The DCT-II basis of the kept frequencies, made once.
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
    std::vector<float> print;
    print.reserve(printBlock * printBlock - 1);
    double sum = 0;
    for (int v = 0; v < printBlock; ++v)
        for (int u = 0; u < printBlock; ++u) {
            if (u == 0 && v == 0)
                continue; // the mean brightness
            double s = 0;
            for (int y = 0; y < printSide; ++y)
                s += rows[y][u] * basis[size_t(v * printSide + y)];
            print.push_back(float(s));
            sum += s * s;
        }
    // A flat picture has nothing to compare by.
    if (!(sum > 1e-6))
        return std::nullopt;
    const float scale = float(1.0 / std::sqrt(sum));
    for (float& f : print)
        f *= scale;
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
            const float d = distance(*vectors[size_t(i)], *vectors[size_t(j)]);
            if (d <= threshold) // not-a-number never links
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
