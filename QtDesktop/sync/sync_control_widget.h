// SyncControlWidget: the panel of this device at the top of the sync tab:
// the device's name (editable while no account is logged in; a change is
// stored 1500 ms after the last edit), a login or logout button that opens
// the account panel, whether peer-to-peer networking works (UDP
// connectivity of the last status report), and how full the disk that
// holds the peer-transfer folder is (read once, at construction).
//
// Status reports come from the peer-to-peer thread: a relay behind the
// widget's CoreHandlerGate only emits p2pStatusUpdated, whose automatic
// connection to p2pStatusUpdate queues the change onto the GUI thread, and
// no relay call outlasts the destructor.
//
// Threads: GUI thread only (the relay excepted).
#ifndef HARMOVANTA_QTDESKTOP_SYNC_SYNC_CONTROL_WIDGET_H_
#define HARMOVANTA_QTDESKTOP_SYNC_SYNC_CONTROL_WIDGET_H_

#include <QString>
#include <QWidget>
#include <boost/signals2/connection.hpp>
#include <cstdint>

#include "core_handler_gate.h"

class MemoryStatusBar;
class QLabel;
class QPushButton;
class QTimer;
class SyncLineEdit;

class SyncControlWidget : public QWidget {
  Q_OBJECT

 public:
  // One legend entry under the disk bar: icon, caption, value, "gb".
  class MemoryLegendItem : public QWidget {
   public:
    MemoryLegendItem(const QString& picture, const QString& caption, QWidget* parent = nullptr);
    void setValue(int value);
    QString valueText() const;
    // Compact: the caption ("Total: ") goes to the tooltip, so that the
    // three entries fit a narrow pane (a 640-pixel window's half).
    void setCompact(bool compact);
    bool isCompact() const { return compact_; }
    // The width it takes with its caption.
    int fullWidth() const;

   private:
    QLabel* caption_;
    QLabel* value_;
    bool compact_ = false;
  };

  static constexpr int kApplyDelayMs = 1500;

  explicit SyncControlWidget(QWidget* parent = nullptr);
  ~SyncControlWidget() override;

  SyncLineEdit* nameField() const { return name_; }
  QPushButton* accountButton() const { return account_; }
  QLabel* networkText() const { return networkText_; }
  QLabel* networkIcon() const { return networkIcon_; }
  MemoryStatusBar* memoryBar() const { return memoryBar_; }
  MemoryLegendItem* legend(int n) const { return legend_[n]; }  // 0 total, 1 used, 2 free
  QTimer* applyTimer() const { return applyTimer_; }
  const QString& pendingName() const { return pendingName_; }
  bool isNetworkConnected() const { return connected_; }

  // The disk figures for a volume: the used share and the legend's whole
  // GiB (total, used, free). False, with nothing set, when capacity is 0.
  static bool diskFigures(std::uint64_t capacity, std::uint64_t available, double* usedRatio,
                          int* total, int* used, int* free);
  // Shows these figures (what updateMemoryStatus does with the volume's).
  void showDiskFigures(std::uint64_t capacity, std::uint64_t available);

 Q_SIGNALS:
  void p2pStatusUpdated(int pings, int responses, bool symmetricNat, bool udp);

 public Q_SLOTS:
  void onDeviceNameChanged(const QString& text);
  void applyDeviceName();
  void updateMemoryStatus();
  void updateAccountState();
  void p2pStatusUpdate(int pings, int responses, bool symmetricNat, bool udp);
  // Asks the name row for the room that shows the name whole.
  void fitNameField();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  SyncLineEdit* name_;
  QLabel* networkText_;
  QLabel* networkIcon_;
  QPushButton* account_;
  MemoryStatusBar* memoryBar_;
  MemoryLegendItem* legend_[3];
  QTimer* applyTimer_;
  QString pendingName_;
  QString loginSheet_;
  QString logoutSheet_;
  bool connected_ = false;
  CoreHandlerGate gate_;  // the status reports pass it
  boost::signals2::scoped_connection statusConnection_;
};

#endif  // HARMOVANTA_QTDESKTOP_SYNC_SYNC_CONTROL_WIDGET_H_
