// The duration text of song rows and the progress labels: "m:ss" while the
// minutes are at most 60, else "h:mm:ss".
//
// Threads: any.
#ifndef HARMOVANTA_QTDESKTOP_LISTS_DURATION_TEXT_H_
#define HARMOVANTA_QTDESKTOP_LISTS_DURATION_TEXT_H_

#include <QString>

// 3600 gives "60:00", 3725 gives "1:02:05", 59 gives "0:59"; negative
// values count as 0.
QString formatDuration(int seconds);

#endif  // HARMOVANTA_QTDESKTOP_LISTS_DURATION_TEXT_H_
