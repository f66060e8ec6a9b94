// LibraryCategoryList: the home list of the library tab. Up to five
// hand-painted entries of 100 pixels (Everything while a search is
// applied, then Artists, Albums, Songs and Genres), each with an icon, a
// title and an info line; the four counting entries show the row counts of
// the library view's models. Picking an entry emits its signal, on which
// the library view fills the right pane.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_LIBRARY_LIBRARY_CATEGORY_LIST_H_
#define HARMOVANTA_QTDESKTOP_LIBRARY_LIBRARY_CATEGORY_LIST_H_

#include <QFrame>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QVector>

class LibraryView;
class QAbstractItemModel;

// One entry: icons, title and the info line.
class LibraryCategoryItem : public QObject {
 public:
  LibraryCategoryItem(QObject* parent, const QString& title, const QString& icon,
                      const QString& selectedIcon, const QString& info = QString());

  virtual QString info() const { return infoText; }

  QPixmap icon;
  QPixmap selectedIcon;
  QString title;
  QString infoText;
  bool selected = false;
};

// An entry that counts the rows of one of the library view's models.
class CustomFilterItem : public LibraryCategoryItem {
 public:
  CustomFilterItem(QObject* parent, LibraryView* view, const QString& title, const QString& icon,
                   const QString& selectedIcon)
      : LibraryCategoryItem(parent, title, icon, selectedIcon), libraryView(view) {}

  // "N <noun>s found" with the row count N of `model` (0 without one), in
  // the singular ("1 <noun> found") for exactly one row.
  static QString countInfo(const QString& noun, const QAbstractItemModel* model);

 protected:
  LibraryView* libraryView;
};

class SongsFilterItem : public CustomFilterItem {
 public:
  using CustomFilterItem::CustomFilterItem;
  QString info() const override;
};

class ArtistsFilterItem : public CustomFilterItem {
 public:
  using CustomFilterItem::CustomFilterItem;
  QString info() const override;
};

class AlbumsFilterItem : public CustomFilterItem {
 public:
  using CustomFilterItem::CustomFilterItem;
  QString info() const override;
};

class GenresFilterItem : public CustomFilterItem {
 public:
  using CustomFilterItem::CustomFilterItem;
  QString info() const override;
};

class LibraryCategoryList : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 100;
  static constexpr unsigned kNone = 5;

  // `parent` is the library view's DoubleView; its parent is the view.
  explicit LibraryCategoryList(QWidget* parent);

  void select(unsigned index);
  void setSearchMode(bool on);
  void setEverythingCount(int count);
  void selectDefault();

  bool isSearchMode() const { return searchMode_; }
  unsigned lastClicked() const { return lastClicked_; }
  // The selected entry; kNone when none is.
  unsigned selectedIndex() const;
  const LibraryCategoryItem* entry(int index) const { return entries_.value(index); }
  // Entries painted now (5 in search mode, else 4).
  int paintedRows() const { return searchMode_ ? 5 : 4; }

 Q_SIGNALS:
  void everythingSelected();
  void songsSelected();
  void artistsSelected();
  void albumsSelected();
  void genresSelected();

 public Q_SLOTS:
  void onCollectionUpdated();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void paintRow(QPainter* painter, const LibraryCategoryItem* entry, int row);

  bool searchMode_ = false;
  unsigned lastClicked_ = kNone;
  QVector<LibraryCategoryItem*> entries_;
};

#endif  // HARMOVANTA_QTDESKTOP_LIBRARY_LIBRARY_CATEGORY_LIST_H_
