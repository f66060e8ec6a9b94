#include "duration_text.h"

QString formatDuration(int seconds) {
  if (seconds < 0) seconds = 0;
  const int s = seconds % 60;
  const int m = seconds / 60;
  // Under an hour minutes and seconds; from an hour on the hours show, so
  // that 1:00:02 never reads "60:02" beside a remaining "-1:59:58".
  if (m < 60) return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1:%2:%3")
      .arg(m / 60)
      .arg(m % 60, 2, 10, QLatin1Char('0'))
      .arg(s, 2, 10, QLatin1Char('0'));
}
