/*
 * Reads the manifest line by line, splits each row at white space and checks it before appending
 * it. The first bad row ends the read, and `rows` then still holds the good rows before it, so
 * callers must look at the result.
 */
#include "manifest.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

bool readManifest(const QString& path, QVector<ManifestRow>* rows, QString* error) {
  constexpr int kMaxSide = 2048;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    *error = QStringLiteral("%1: cannot open: %2").arg(path, file.errorString());
    return false;
  }
  static const QRegularExpression kName(QStringLiteral("^[a-z0-9_]+\\.png$"));
  static const QRegularExpression kSpace(QStringLiteral("\\s+"));
  QSet<QString> seen;
  rows->clear();
  QTextStream in(&file);
  for (int number = 1; !in.atEnd(); ++number) {
    const QString line = in.readLine().trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    // Trimming beforehand matters: leading blanks would give an empty first field and shift the
    // others.
    const QStringList fields = line.split(kSpace);
    // Returns false so that a check can report and leave in one statement.
    auto fail = [&](const QString& why) {
      *error = QStringLiteral("%1:%2: %3").arg(path).arg(number).arg(why);
      return false;
    };
    if (fields.size() < 4) return fail(QStringLiteral("expected: name width height drawing"));
    ManifestRow row;
    row.name = fields[0];
    row.line = number;
    bool widthOk = false;
    bool heightOk = false;
    row.width = fields[1].toInt(&widthOk);
    row.height = fields[2].toInt(&heightOk);
    if (!kName.match(row.name).hasMatch()) return fail(QStringLiteral("bad file name"));
    if (!widthOk || !heightOk || row.width < 1 || row.height < 1 || row.width > kMaxSide ||
        row.height > kMaxSide) {
      return fail(QStringLiteral("bad size"));
    }
    if (seen.contains(row.name)) return fail(QStringLiteral("repeated name ") + row.name);
    seen.insert(row.name);
    // Everything after the size is kept unchecked; "a.png 16 16 x y" gives {"x", "y"}.
    row.drawing = fields.mid(3);
    rows->append(row);
  }
  return true;
}
