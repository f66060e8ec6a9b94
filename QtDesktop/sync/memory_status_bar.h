// MemoryStatusBar: the sync tab's disk bar: a track over the whole widget
// and, from the left, a fill as wide as the used share of the disk.
// setUsedRatio only stores the share; the next paint shows it.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_SYNC_MEMORY_STATUS_BAR_H_
#define HARMOVANTA_QTDESKTOP_SYNC_MEMORY_STATUS_BAR_H_

#include <QWidget>

class MemoryStatusBar : public QWidget {
  Q_OBJECT

 public:
  explicit MemoryStatusBar(QWidget* parent = nullptr);

  void setUsedRatio(double ratio) { usedRatio_ = ratio; }
  double usedRatio() const { return usedRatio_; }
  // The fill's width for the current size (truncated toward zero).
  int fillWidth() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double usedRatio_ = 0;
};

#endif  // HARMOVANTA_QTDESKTOP_SYNC_MEMORY_STATUS_BAR_H_
