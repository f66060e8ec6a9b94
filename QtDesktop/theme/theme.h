// A theme: named fonts and colours looked up by short theme keys ("evenCell",
// "userText", ...) and a directory of compiled-in images. Widgets never ask a
// theme directly; they go through ThemeManager, which answers with defaults
// when no theme is current.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_THEME_THEME_H_
#define HARMOVANTA_QTDESKTOP_THEME_THEME_H_

#include <QColor>
#include <QFont>
#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QString>

class Theme : public QObject {
  Q_OBJECT

 public:
  Theme() = default;
  ~Theme() override = default;

  // The name the theme is registered under.
  virtual QString name() const = 0;
  // The resource directory of its images, ending in a slash (":/DarkTheme/").
  virtual QString imageDirectory() const = 0;

  // The stored font of `key`, else the application's default font.
  QFont font(const QString& key) const;
  // The stored colour of `key`, else opaque black.
  QColor color(const QString& key) const;
  // The image `fileName` of the image directory; null when it is missing.
  QPixmap pixmap(const QString& fileName) const;

  // Whether `key` holds a font, a colour.
  bool hasFont(const QString& key) const { return fonts_.contains(key); }
  bool hasColor(const QString& key) const { return colors_.contains(key); }

  // Number of stored fonts and colours (a key may hold both).
  int fontCount() const { return fonts_.size(); }
  int colorCount() const { return colors_.size(); }

 protected:
  void setFont(const QString& key, const QFont& font);
  void setColor(const QString& key, const QColor& color);

 private:
  QMap<QString, QFont> fonts_;
  QMap<QString, QColor> colors_;
};

#endif  // HARMOVANTA_QTDESKTOP_THEME_THEME_H_
