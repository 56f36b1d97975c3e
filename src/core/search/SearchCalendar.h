#pragma once

#include <QLocale>
#include <QTimeZone>

// The calendar a search counts dates in: the user's time zone and the first
// weekday of their region settings (Gregorian).
struct SearchCalendar {
    QTimeZone timeZone = QTimeZone::systemTimeZone();
    Qt::DayOfWeek firstDayOfWeek = QLocale::system().firstDayOfWeek();

    static SearchCalendar current() { return SearchCalendar{}; }
};
