// theme_image_generator <manifest> <output folder> <contact sheet>
//
// Paints every image of the manifest into the output folder and writes a
// contact sheet: each image at twice its size (the big artwork, over 400
// pixels, at its own size) with its name, once on the even-row colour and
// once on the selected-row colour of the dark theme. Run by the build on
// Qt's offscreen platform.
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>

#include "drawings.h"
#include "manifest.h"

namespace {

const QColor kEvenRow(43, 43, 46);
const QColor kSelectedRow(220, 220, 221);
const QColor kSheetBackground(24, 24, 26);

int shownScale(const ManifestRow& row) { return qMax(row.width, row.height) > 400 ? 1 : 2; }

QImage contactSheet(const QVector<ManifestRow>& rows, const QMap<QString, QImage>& images) {
  constexpr int kSheetWidth = 2000;
  constexpr int kPad = 10;
  constexpr int kLabel = 16;
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(11);
  // First pass places the cells in rows; the second paints them.
  struct Cell {
    const ManifestRow* row;
    QRect rect;
  };
  QVector<Cell> cells;
  int x = kPad;
  int y = kPad;
  int lineHeight = 0;
  for (const ManifestRow& row : rows) {
    const int scale = shownScale(row);
    const QFontMetrics metrics(font);
    const int imageWidth = row.width * scale;
    const int width = qMax(2 * imageWidth + 3 * 6, metrics.horizontalAdvance(row.name) + 8);
    const int height = row.height * scale + 12 + kLabel;
    if (x + width > kSheetWidth - kPad && x > kPad) {
      x = kPad;
      y += lineHeight + kPad;
      lineHeight = 0;
    }
    cells.append(Cell{&row, QRect(x, y, width, height)});
    x += width + kPad;
    lineHeight = qMax(lineHeight, height);
  }
  QImage sheet(kSheetWidth, y + lineHeight + kPad, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(kSheetBackground);
  QPainter painter(&sheet);
  painter.setFont(font);
  for (const Cell& cell : cells) {
    const ManifestRow& row = *cell.row;
    const int scale = shownScale(row);
    const QSize shown(row.width * scale, row.height * scale);
    const QImage image = images.value(row.name).scaled(shown);  // nearest: pixels stay visible
    const int halfWidth = cell.rect.width() / 2;
    const QRect even(cell.rect.left(), cell.rect.top(), halfWidth, shown.height() + 12);
    const QRect selected(cell.rect.left() + halfWidth, cell.rect.top(),
                         cell.rect.width() - halfWidth, shown.height() + 12);
    painter.fillRect(even, kEvenRow);
    painter.fillRect(selected, kSelectedRow);
    painter.drawImage(even.center() - QPoint(shown.width() / 2, shown.height() / 2), image);
    painter.drawImage(selected.center() - QPoint(shown.width() / 2, shown.height() / 2), image);
    painter.setPen(QColor(200, 200, 204));
    painter.drawText(QRect(cell.rect.left(), even.bottom() + 2, cell.rect.width(), kLabel),
                     Qt::AlignLeft | Qt::AlignVCenter, row.name);
  }
  return sheet;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: theme_image_generator <manifest> <output folder> <sheet>\n");
    return 2;
  }
  const QString manifestPath = QString::fromLocal8Bit(argv[1]);
  const QDir output(QString::fromLocal8Bit(argv[2]));
  const QString sheetPath = QString::fromLocal8Bit(argv[3]);
  QVector<ManifestRow> rows;
  QString error;
  if (!readManifest(manifestPath, &rows, &error)) {
    std::fprintf(stderr, "theme_image_generator: %s\n", qPrintable(error));
    return 1;
  }
  QMap<QString, QImage> images;
  if (!paintAll(rows, &images, &error)) {
    std::fprintf(stderr, "theme_image_generator: %s\n", qPrintable(error));
    return 1;
  }
  if (!QDir().mkpath(output.path())) {
    std::fprintf(stderr, "theme_image_generator: cannot create %s\n", qPrintable(output.path()));
    return 1;
  }
  for (const ManifestRow& row : rows) {
    const QString path = output.filePath(row.name);
    if (!images.value(row.name).save(path, "PNG")) {
      std::fprintf(stderr, "theme_image_generator: cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  if (!contactSheet(rows, images).save(sheetPath, "PNG")) {
    std::fprintf(stderr, "theme_image_generator: cannot write %s\n", qPrintable(sheetPath));
    return 1;
  }
  return 0;
}
