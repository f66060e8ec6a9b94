// The process-wide registry of themes and the one place widgets ask for
// fonts, colours and images by theme key. Without a current theme every
// lookup answers with a fixed default (default font, opaque black, null
// pixmap, the bare file name), so callers never test for a theme.
//
// The manager does not own the themes it registers.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_THEME_THEME_MANAGER_H_
#define HARMOVANTA_QTDESKTOP_THEME_THEME_MANAGER_H_

#include <QColor>
#include <QFont>
#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QString>

class Theme;

class ThemeManager : public QObject {
  Q_OBJECT

 public:
  static ThemeManager* instance();

  // Registers `theme` under its name, replacing an earlier theme of that
  // name (which stays current if it was). A null theme is ignored.
  void addTheme(Theme* theme);
  // Selects the theme registered as `name` and reloads the shared pixmap
  // store from it. Selecting the current theme again does nothing; an
  // unknown name leaves no theme current.
  void setTheme(const QString& name);
  // The current theme, or null.
  Theme* currentTheme() const { return current_; }

  QFont font(const QString& key) const;
  QColor color(const QString& key) const;
  QPixmap pixmap(const QString& fileName) const;
  // Resource path of an image of the current theme (":/DarkTheme/x.png"),
  // for loading it and for style sheets; the bare name without a theme.
  QString imagePath(const QString& fileName) const;

  // Alpha, in percent, of the placeholder text of an inactive line edit.
  int lineEditAlphaPercent() const { return 75; }
  // The tint laid over artwork backgrounds.
  double overlayOpacity() const { return 0.1; }
  QColor overlayColor() const { return QColor(Qt::black); }

 private:
  ThemeManager() = default;

  QMap<QString, Theme*> themes_;
  Theme* current_ = nullptr;
};

#endif  // HARMOVANTA_QTDESKTOP_THEME_THEME_MANAGER_H_
