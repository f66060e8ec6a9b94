// The compiled-in dark image set against its manifest, the names the
// program uses, and what the drawings must get right: legible row icons,
// seamless sliced frames, tiling stripes.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

#include "manifest.h"

namespace {

QVector<ManifestRow> manifestRows() {
  QVector<ManifestRow> rows;
  QString error;
  EXPECT_TRUE(readManifest(QStringLiteral(HV_DARK_THEME_MANIFEST), &rows, &error))
      << error.toStdString();
  return rows;
}

QImage load(const QString& name) {
  return QImage(QStringLiteral(":/DarkTheme/") + name).convertToFormat(QImage::Format_ARGB32);
}

double luminance(QRgb pixel) {
  return 0.2126 * qRed(pixel) + 0.7152 * qGreen(pixel) + 0.0722 * qBlue(pixel);
}

// Mean luminance of the pixels at least half opaque; -1 without any.
double opaqueLuminance(const QImage& image) {
  double sum = 0;
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      if (qAlpha(pixel) < 128) continue;
      sum += luminance(pixel);
      ++count;
    }
  }
  return count == 0 ? -1 : sum / count;
}

// Largest difference of one channel (premultiplied, so that fully
// transparent pixels compare equal) between two pixels.
int difference(QRgb a, QRgb b) {
  a = qPremultiply(a);
  b = qPremultiply(b);
  return qMax(qMax(qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b))),
              qMax(qAbs(qBlue(a) - qBlue(b)), qAbs(qAlpha(a) - qAlpha(b))));
}

int columnDifference(const QImage& a, int ax, const QImage& b, int bx) {
  int worst = 0;
  for (int y = 0; y < qMin(a.height(), b.height()); ++y) {
    worst = qMax(worst, difference(a.pixel(ax, y), b.pixel(bx, y)));
  }
  return worst;
}

int rowDifference(const QImage& a, int ay, const QImage& b, int by) {
  int worst = 0;
  for (int x = 0; x < qMin(a.width(), b.width()); ++x) {
    worst = qMax(worst, difference(a.pixel(x, ay), b.pixel(x, by)));
  }
  return worst;
}

TEST(ThemeImagesTest, TheResourceHoldsExactlyTheManifestRowsAtTheirSizes) {
  const QVector<ManifestRow> rows = manifestRows();
  ASSERT_EQ(rows.size(), 266);
  QSet<QString> inResource;
  QDirIterator it(QStringLiteral(":/DarkTheme"), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    inResource.insert(it.filePath().mid(QStringLiteral(":/DarkTheme/").size()));
  }
  QSet<QString> listed;
  for (const ManifestRow& row : rows) {
    listed.insert(row.name);
    const QImage image = load(row.name);
    EXPECT_FALSE(image.isNull()) << row.name.toStdString();
    EXPECT_EQ(image.size(), QSize(row.width, row.height)) << row.name.toStdString();
  }
  EXPECT_EQ(inResource, listed);
  // Used by the sync view's device list header, 1 x 20 and tiled.
  EXPECT_EQ(load(QStringLiteral("sync_device_divider.png")).size(), QSize(1, 20));
}

TEST(ThemeImagesTest, EveryImageNamedInTheSourcesIsInTheManifest) {
  QSet<QString> listed;
  for (const ManifestRow& row : manifestRows()) listed.insert(row.name);
  static const QRegularExpression kImage(QStringLiteral("\"([a-z0-9][a-z0-9_]*\\.png)\""));
  static const QRegularExpression kBase(
      QStringLiteral("setPixmapBase\\((?:QStringLiteral\\(|QLatin1String\\()?\"([a-z0-9_]+)\""));
  const QStringList suffixes = {QStringLiteral("_left.png"),     QStringLiteral("_mid.png"),
                                QStringLiteral("_right.png"),    QStringLiteral("_left_down.png"),
                                QStringLiteral("_mid_down.png"), QStringLiteral("_right_down.png")};
  int found = 0;
  QDirIterator it(QStringLiteral(HV_QTDESKTOP_SOURCE_DIR),
                  {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    // Tests and benchmarks write image files of their own.
    if (path.contains(QStringLiteral("/tests/")) || path.contains(QStringLiteral("/bench/")))
      continue;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QString text = QString::fromUtf8(file.readAll());
    for (auto match = kImage.globalMatch(text); match.hasNext();) {
      const QString name = match.next().captured(1);
      ++found;
      EXPECT_TRUE(listed.contains(name)) << name.toStdString() << " in " << path.toStdString();
    }
    for (auto match = kBase.globalMatch(text); match.hasNext();) {
      const QString base = match.next().captured(1);
      for (const QString& suffix : suffixes) {
        ++found;
        EXPECT_TRUE(listed.contains(base + suffix)) << (base + suffix).toStdString();
      }
    }
  }
  // The shared pixmap store and the line edit alone name 69 images.
  EXPECT_GE(found, 69);
  // The bases the navigation and form buttons are given.
  for (const char* base : {"form_button", "nav_bar_button"}) {
    for (const QString& suffix : suffixes) {
      EXPECT_TRUE(listed.contains(QString::fromLatin1(base) + suffix)) << base;
    }
  }
}

TEST(ThemeImagesTest, RowIconsStandOutFromTheirRows) {
  // Even rows are 43,43,46 and selected rows 220,220,221 (the dark theme).
  const double evenRow = luminance(qRgb(43, 43, 46));
  const double selectedRow = luminance(qRgb(220, 220, 221));
  constexpr double kMargin = 50;
  QSet<QString> listed;
  for (const ManifestRow& row : manifestRows()) listed.insert(row.name);
  QVector<QPair<QString, QString>> pairs = {
      {QStringLiteral("now_playing_indicator.png"),
       QStringLiteral("now_playing_indicator_highlighted.png")}};
  for (const QString& name : listed) {
    if (!name.endsWith(QStringLiteral("_selected.png"))) continue;
    const QString plain =
        name.left(name.size() - int(sizeof("_selected.png")) + 1) + QStringLiteral(".png");
    if (listed.contains(plain)) pairs.append({plain, name});
  }
  ASSERT_GE(pairs.size(), 31);
  for (const auto& pair : pairs) {
    const double plain = opaqueLuminance(load(pair.first));
    const double selected = opaqueLuminance(load(pair.second));
    EXPECT_GE(plain, evenRow + kMargin) << pair.first.toStdString();
    EXPECT_GE(selected, 0) << pair.second.toStdString() << " has no opaque pixels";
    EXPECT_LE(selected, selectedRow - kMargin) << pair.second.toStdString();
  }
}

TEST(ThemeImagesTest, SlicedFramesMeetWithoutSeams) {
  // family + variant -> part -> image
  QMap<QString, QMap<QString, QImage>> families;
  for (const ManifestRow& row : manifestRows()) {
    if (row.drawing.value(0) != QLatin1String("slice")) continue;
    families[row.drawing.value(1) + QLatin1Char('/') + row.drawing.value(3)].insert(
        row.drawing.value(2), load(row.name));
  }
  ASSERT_GE(families.size(), 19);
  constexpr int kTolerance = 2;
  int seams = 0;
  for (auto it = families.cbegin(); it != families.cend(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    const QMap<QString, QImage>& parts = it.value();
    auto horizontal = [&](const char* left, const char* mid, const char* right) {
      const QImage l = parts.value(QLatin1String(left));
      const QImage m = parts.value(QLatin1String(mid));
      const QImage r = parts.value(QLatin1String(right));
      ASSERT_FALSE(m.isNull());
      // The middle piece is uniform along its stretch.
      for (int x = 1; x < m.width(); ++x) EXPECT_LE(columnDifference(m, 0, m, x), kTolerance);
      if (!l.isNull()) {
        EXPECT_LE(columnDifference(l, l.width() - 1, m, 0), kTolerance) << left;
        ++seams;
      }
      if (!r.isNull()) {
        EXPECT_LE(columnDifference(r, 0, m, m.width() - 1), kTolerance) << right;
        ++seams;
      }
    };
    if (parts.contains(QStringLiteral("tl"))) {
      horizontal("tl", "tm", "tr");
      horizontal("ml", "mf", "mr");
      horizontal("bl", "bm", "br");
      for (const char* column : {"l", "m", "r"}) {
        const QString c = column == QLatin1String("l")   ? QStringLiteral("l")
                          : column == QLatin1String("m") ? QStringLiteral("m")
                                                         : QStringLiteral("r");
        const QImage top = parts.value(QStringLiteral("t") + c);
        const QImage middle =
            parts.value(c == QLatin1String("m") ? QStringLiteral("mf") : QStringLiteral("m") + c);
        const QImage bottom = parts.value(QStringLiteral("b") + c);
        EXPECT_LE(rowDifference(top, top.height() - 1, middle, 0), kTolerance) << column;
        EXPECT_LE(rowDifference(bottom, 0, middle, middle.height() - 1), kTolerance) << column;
        seams += 2;
      }
    } else if (parts.contains(QStringLiteral("vmid"))) {
      const QImage m = parts.value(QStringLiteral("vmid"));
      const QImage b = parts.value(QStringLiteral("bottom"));
      EXPECT_LE(rowDifference(b, 0, m, m.height() - 1), kTolerance);
      ++seams;
    } else {
      horizontal("left", "mid", "right");
    }
  }
  EXPECT_GE(seams, 40);
}

TEST(ThemeImagesTest, StripesTileSideBySide) {
  for (const char* name : {"progress_filling_striped.png", "progress_filling_striped_right.png",
                           "striped_track_base_stripes.png"}) {
    SCOPED_TRACE(name);
    const QImage image = load(QString::fromLatin1(name));
    const int w = image.width();
    int opaque = 0;
    auto painted = [&](int y) {
      for (int x = 0; x < w; ++x) {
        if (qAlpha(image.pixel(x, y)) > 0) return true;
      }
      return false;
    };
    // Diagonal stripes: each pixel continues the one up and to the right,
    // across the seam between two copies as well.
    for (int y = 1; y < image.height(); ++y) {
      if (!painted(y) || !painted(y - 1)) continue;
      for (int x = 0; x < w; ++x) {
        EXPECT_LE(difference(image.pixel(x, y), image.pixel((x + 1) % w, y - 1)), 2)
            << x << "," << y;
        if (qAlpha(image.pixel(x, y)) > 0) ++opaque;
      }
    }
    EXPECT_GT(opaque, 0);
  }
}

TEST(ThemeImagesTest, ScrollKnobHasRoundCapsWithinSevenPixels) {
  const QImage knob = load(QStringLiteral("scrollbar_all.png"));
  ASSERT_EQ(knob.size(), QSize(16, 22));
  // Everything between the 7-pixel caps is one stretchable row.
  for (int y = 7; y < 15; ++y) EXPECT_LE(rowDifference(knob, 7, knob, y), 0) << y;
  EXPECT_GT(qAlpha(knob.pixel(8, 10)), 100);
  // The caps are round: their corners are clearer than their middles.
  EXPECT_LT(qAlpha(knob.pixel(4, 1)), qAlpha(knob.pixel(8, 1)));
  EXPECT_LT(qAlpha(knob.pixel(4, 20)), qAlpha(knob.pixel(8, 20)));
}

TEST(ThemeImagesTest, EqualiserCheckBoxOffShowsTheTick) {
  // The equaliser panel shows "eq_checkbox_off.png" for a ticked box.
  auto inked = [](const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) > 200;
    }
    return count;
  };
  const QImage ticked = load(QStringLiteral("eq_checkbox_off.png"));
  const QImage empty = load(QStringLiteral("eq_checkbox_on.png"));
  EXPECT_GT(inked(ticked), 2 * inked(empty));
  EXPECT_EQ(ticked, load(QStringLiteral("sync_checkbox_on.png")));
  EXPECT_EQ(empty, load(QStringLiteral("sync_checkbox_off.png")));
}

}  // namespace

namespace {

// Of the inked pixels (alpha at least 32), the share that is only partly
// inked (alpha below 224): near 0 for ink on the pixel grid, near 1 for a
// glyph smeared over the grid.
double partialInk(const QImage& image) {
  int inked = 0;
  int partial = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const int alpha = qAlpha(image.pixel(x, y));
      if (alpha < 32) continue;
      ++inked;
      if (alpha < 224) ++partial;
    }
  }
  return inked == 0 ? 1.0 : static_cast<double>(partial) / inked;
}

// Pixels where two images of one size differ by more than a faint shade.
int differingPixels(const QImage& a, const QImage& b) {
  int count = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (difference(a.pixel(x, y), b.pixel(x, y)) > 48) ++count;
    }
  }
  return count;
}

// The small icons drawn mostly of straight strokes: on the grid, most of
// their ink must be solid. (Glyphs of curves keep a soft rim by nature.)
TEST(ThemeImagesTest, SmallStraightIconsAreCrisp) {
  const char* const crisp[] = {
      "playlist.png",
      "playlist_selected.png",
      "playlist_queue.png",
      "playlist_add_playlist.png",
      "smart_playlist.png",
      "sync_queue.png",
      "sync_queue_selected.png",
      "sync_playlist.png",
      "volume_0.png",
      "volume_1.png",
      "volume_2.png",
      "volume_3.png",
      "min_button.png",
      "max_button.png",
      "menu_button.png",
      "type_everything.png",
      "song_add_to_queue.png",
      "pc.png",
      "ios.png",
      "repeat_off.png",
  };
  for (const char* name : crisp) {
    const QImage image = load(QString::fromLatin1(name));
    ASSERT_FALSE(image.isNull()) << name;
    const double share = partialInk(image);
    EXPECT_LE(share, 0.45) << name << ": " << qRound(share * 100) << "% of the ink is partial";
  }
}

// Pixels inked (alpha at least 32) in either image.
int inkedInEither(const QImage& a, const QImage& b) {
  int count = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (qAlpha(a.pixel(x, y)) >= 32 || qAlpha(b.pixel(x, y)) >= 32) ++count;
    }
  }
  return count;
}

// The members of each family must tell themselves apart at their real
// size: each pair differs in at least 16 pixels and an eighth of the ink.
TEST(ThemeImagesTest, MembersOfAFamilyLookDifferent) {
  const QStringList families[] = {
      {"repeat_off.png", "repeat_one.png", "repeat_all.png"},
      {"shuffle_off.png", "shuffle_on.png", "shuffle_seeded.png", "shuffle_autopilot.png"},
      {"volume_0.png", "volume_1.png", "volume_2.png", "volume_3.png"},
      {"android.png", "ios.png", "mac.png", "pc.png"},
      {"android_selected.png", "ios_selected.png", "mac_selected.png", "pc_selected.png"},
      {"sync_playlist.png", "sync_queue.png", "sync_smart_playlist.png"},
      {"type_song.png", "type_cloud.png", "type_cloud_offline.png", "type_album.png",
       "type_artist.png", "type_genre.png", "type_everything.png"},
      {"device_online.png", "device_offline.png"},
      {"eq.png", "que.png", "now_playing.png"},
  };
  // An enlarged sheet of the families, for review.
  const int kZoom = 6;
  int sheetHeight = 8;
  for (const QStringList& family : families)
    sheetHeight += load(family.first()).height() * kZoom + 8;
  QImage sheet(kZoom * 4 * 50 + 40, sheetHeight, QImage::Format_ARGB32);
  sheet.fill(QColor(43, 43, 46));
  QPainter painter(&sheet);
  int y = 8;
  for (const QStringList& family : families) {
    QVector<QImage> images;
    int x = 8;
    for (const QString& name : family) {
      images.append(load(name));
      ASSERT_FALSE(images.last().isNull()) << name.toStdString();
      const QImage big = images.last().scaled(images.last().size() * kZoom);
      painter.drawImage(x, y, big);
      x += big.width() + 8;
    }
    y += images.first().height() * kZoom + 8;
    for (int i = 0; i < images.size(); ++i) {
      for (int j = i + 1; j < images.size(); ++j) {
        ASSERT_EQ(images[i].size(), images[j].size());
        const int needed = qMax(16, inkedInEither(images[i], images[j]) / 8);
        EXPECT_GE(differingPixels(images[i], images[j]), needed)
            << family[i].toStdString() << " and " << family[j].toStdString();
      }
    }
  }
  painter.end();
  QDir().mkpath(QStringLiteral(HV_GUI_GRAB_DIR));
  sheet.save(QStringLiteral(HV_GUI_GRAB_DIR "/icon_families.png"));
}

}  // namespace
