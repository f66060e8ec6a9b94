// Every theme key and theme image the desktop's code names exists in the
// dark theme: a misspelt key would silently give the default font, black
// or a null pixmap.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include "dark_theme.h"
#include "manifest.h"

namespace {

struct Use {
  QString file;
  QString name;
};

// The source files of the desktop, without tests and without the theme's
// own definitions.
QStringList desktopSources() {
  QStringList files;
  QDirIterator it(QStringLiteral(HV_QTDESKTOP_SOURCE_DIR), {"*.cpp", "*.h"}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (path.contains(QStringLiteral("/tests/")) || path.contains(QStringLiteral("/bench/")) ||
        path.contains(QStringLiteral("/theme_images/")) ||
        path.endsWith(QStringLiteral("/dark_theme.cpp"))) {
      continue;
    }
    files << path;
  }
  return files;
}

QVector<Use> uses(const QRegularExpression& pattern) {
  QVector<Use> found;
  for (const QString& path : desktopSources()) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QString text = QString::fromUtf8(file.readAll());
    auto matches = pattern.globalMatch(text);
    while (matches.hasNext()) found.append({path, matches.next().captured(2)});
  }
  return found;
}

TEST(ThemeKeysTest, EveryFontColourAndImageTheCodeNamesExists) {
  DarkTheme theme;
  const QRegularExpression keyUse(
      QString::fromLatin1(R"re(\b(font|color)\(\s*QStringLiteral\("([^"]+)"\))re"));
  const QVector<Use> keys = uses(keyUse);
  int fonts = 0;
  for (const Use& use : uses(QRegularExpression(
           QString::fromLatin1(R"re(\b(font)\(\s*QStringLiteral\("([^"]+)"\))re")))) {
    ++fonts;
    EXPECT_TRUE(theme.hasFont(use.name))
        << use.file.toStdString() << " asks for the font " << use.name.toStdString();
  }
  for (const Use& use : uses(QRegularExpression(
           QString::fromLatin1(R"re(\b(color)\(\s*QStringLiteral\("([^"]+)"\))re")))) {
    EXPECT_TRUE(theme.hasColor(use.name))
        << use.file.toStdString() << " asks for the colour " << use.name.toStdString();
  }
  // The scan itself must see the code (a moved folder would pass vacuously).
  EXPECT_GT(fonts, 3);
  EXPECT_GT(keys.size(), 8);

  QVector<ManifestRow> rows;
  QString error;
  ASSERT_TRUE(readManifest(QStringLiteral(HV_DARK_THEME_MANIFEST), &rows, &error))
      << error.toStdString();
  QSet<QString> images;
  for (const ManifestRow& row : rows) images.insert(row.name);
  // Whole names only: "_mid.png" and the like are suffixes of a base name.
  const QVector<Use> imageUses =
      uses(QRegularExpression(QString::fromLatin1(R"re((")([a-z0-9][a-z0-9_]*\.png)")re")));
  EXPECT_GT(imageUses.size(), 40);
  for (const Use& use : imageUses) {
    EXPECT_TRUE(images.contains(use.name))
        << use.file.toStdString() << " names the image " << use.name.toStdString();
  }
}

}  // namespace
