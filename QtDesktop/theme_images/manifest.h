// The list of theme images (dark_theme.manifest): per image its file name,
// its size and how the generator draws it. Read by the image generator at
// build time and by the tests that check the compiled-in resource.
//
// Threads: any; no shared state.
#ifndef HARMOVANTA_QTDESKTOP_THEME_IMAGES_MANIFEST_H_
#define HARMOVANTA_QTDESKTOP_THEME_IMAGES_MANIFEST_H_

#include <QString>
#include <QStringList>
#include <QVector>

struct ManifestRow {
  QString name;         // file name, "close_button.png"
  int width = 0;        // pixels
  int height = 0;       // pixels
  QStringList drawing;  // drawing kind and its arguments
  int line = 0;         // line number in the manifest, for messages
};

// Reads the manifest at `path` into `rows`. Blank lines and lines starting
// with '#' are skipped. A malformed row (missing fields, a size outside
// 1..2048, a name that is not a plain "*.png" file name, a repeated name)
// fails the whole read with a message in `error`.
bool readManifest(const QString& path, QVector<ManifestRow>* rows, QString* error);

#endif  // HARMOVANTA_QTDESKTOP_THEME_IMAGES_MANIFEST_H_
