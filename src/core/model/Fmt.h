#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

struct FileItem;

// Shared display formatting: English words with the user's regional conventions.
namespace Fmt {

// English with the user's region ("en_GB" for a user in Britain), or "en".
QLocale locale();
// The locale for a given system locale (the region decides).
QLocale localeFor(const QLocale& system);

// A file's size, or what files weigh together, in decimal units: "0 bytes",
// "1 byte", "512 bytes" below 1000, then one fraction digit always
// ("1.0 kB", "64.2 kB", "5.0 GB"), so that sizes side by side read alike.
QString bytes(qint64 count);
QString bytes(qint64 count, const QLocale& locale);
// A bound the user picks or reads as one (a size filter's "Under 1 MB", a
// clean-up threshold, the clean-up page's "Up to …"): the same units and
// rounding, but a whole number without its ".0" ("1 MB", "1.5 MB", "500 MB").
QString byteBound(qint64 count);
QString byteBound(qint64 count, const QLocale& locale);
// The size shown for one library item: its byte count, or nothing for a
// folder (a folder's record has no size of its own, and "0 bytes" would
// misreport what it holds).
QString itemSize(const FileItem& item);
// Abbreviated date and short time, or "—" for none or the distant past.
QString date(const std::optional<QDateTime>& date);
// The same date without its time ("Dec 14, 2026"), where the time has no room.
QString day(const std::optional<QDateTime>& date);
QString number(qint64 n);
// "1 item", "2,048 items".
QString items(qint64 n);
// A count of things and what they weigh ("1 file · 12.3 kB", "3 items ·
// 1.5 MB"); none reads in words ("No files"), without a size.
QString countAndSize(qint64 n, const QString& singular, qint64 bytes);
// Short relative text ("3 days ago", "in 2 hr."), or "—".
QString relativeDate(const std::optional<QDateTime>& date);
QString relativeDate(const std::optional<QDateTime>& date, const QDateTime& now);
// "January" … "December"; out-of-range numbers are clamped.
QString monthName(int month);

// A path with the user's home folder shown as "~": the home folder itself
// becomes "~" and a path inside it "~/…"; a path that merely starts with the
// same letters ("/home/alice" for home "/home/al") and every other path stay
// as they are.
QString homeAbbreviated(const QString& path);
QString homeAbbreviated(const QString& path, const QString& home);

// A file name or path as it is drawn. Bidirectional controls in it
// (embeddings, overrides, isolates, direction marks) are shown as visible
// marks ("[U+202E]"), so that "invoice-\u202Efdp.exe" cannot read
// "invoice-exe.pdf"; a name with right-to-left letters is isolated (FSI …
// PDI) so that it cannot reorder the text drawn around it. Any other name is
// returned as it is.
QString shownName(const QString& name);

// Text for one line of terminal output (a path printed on the command line,
// a name in a self-check line). Text without control characters is returned
// as it is, so ordinary paths print unchanged; text with them (line feeds,
// tabs, escape, C1 controls, line separators, bidirectional controls) comes
// in double quotes, with backslash and double quote escaped and each control
// character as a C escape: "a\nb" for a line feed, "\x1B" for escape,
// "\u202E" for a right-to-left override.
QString escapedControls(const QString& text);

inline const QString placeholder = QStringLiteral("\u2014");

} // namespace Fmt
