// The delegates of the list views. Delegate paints a row by asking the
// model for the row item and letting it paint itself; the library rows
// paint their roles with the one row painter (row_painter.h). BasicItemDelegate
// adds the three row action buttons of the library rows: a press over a
// selected row's button arms it, the release runs the button found under
// the mouse (add to the play queue, open the playlist chooser, edit the
// tags). EditFactory makes the inline editor of playlist names, and
// PlaylistsDelegate reads and writes it.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_LISTS_DELEGATE_H_
#define HARMOVANTA_QTDESKTOP_LISTS_DELEGATE_H_

#include <QItemEditorFactory>
#include <QPoint>
#include <QStyledItemDelegate>

class QAbstractItemView;

class Delegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  Delegate(QAbstractItemView* view, int rowHeight);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  QAbstractItemView* view() const { return view_; }
  int rowHeight() const { return rowHeight_; }

 private:
  QAbstractItemView* view_;
  int rowHeight_;
};

class BasicItemDelegate : public Delegate {
  Q_OBJECT

 public:
  BasicItemDelegate(QAbstractItemView* view, int rowHeight);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;

 Q_SIGNALS:
  // Button 1: the playlist chooser for the row, near `globalPos`. Both
  // requests are forwarded to RowActionRelay too, which the main window
  // connects to the chooser and the editor.
  void playlistChooserRequested(const QModelIndex& index, QAbstractItemView* view,
                                const QPoint& globalPos);
  // Button 2: the tag editor for the row (the main window's editor).
  void editMetadataRequested(const QModelIndex& index, QAbstractItemView* view);
  // Any action that ran, after it ran.
  void actionRun(int action, const QModelIndex& index);

 protected:
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 private:
  // Runs `action` for the row; false when nothing ran.
  bool runAction(int action, const QModelIndex& index, const QRect& rect);
};

class EditFactory : public QItemEditorFactory {
 public:
  EditFactory();
  // A new PlaylistLineEdit, whatever the type.
  QWidget* createEditor(int userType, QWidget* parent) const override;
};

class PlaylistsDelegate : public Delegate {
  Q_OBJECT

 public:
  PlaylistsDelegate(QAbstractItemView* view, int rowHeight);
  ~PlaylistsDelegate() override;

  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;

 Q_SIGNALS:
  // A rename the library took: the new name as typed and the playlist's
  // id. The playlists view retitles the open playlist with it when it is
  // the one renamed.
  void playlistRenamed(const QString& name, int id) const;

 protected:
  // Return and Enter in the editor store the name at once. Qt's own
  // handling queues the store, and a reset of the list in between (any
  // library change re-reads the playlists) closed the editor first: the
  // name typed was dropped without a word.
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  EditFactory factory_;
};

#endif  // HARMOVANTA_QTDESKTOP_LISTS_DELEGATE_H_
